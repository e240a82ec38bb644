#pragma once

// The vendor requests of a sensor, one control transfer each (two for the KZ value), with their
// replies decoded into typed callbacks. True: the callback will be called once, later, inside
// event handling; false: the submission failed (logged) and the callback is never called.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "morvex/protocol/definitions/point.hpp"

namespace morvex::protocol::usb {
class context;
class device_handle;
}  // namespace morvex::protocol::usb

namespace morvex::protocol::usb::request {

inline constexpr std::uint8_t number_channels_code = 0x02;
inline constexpr std::uint8_t chip_id_code = 0x01;
inline constexpr std::uint8_t raw_code = 0x10;
inline constexpr std::uint8_t calibration_code = 0x11;
inline constexpr std::uint8_t user_calibration_code = 0x20;
inline constexpr std::uint8_t set_kvn140_frc_code = 0x30;
inline constexpr std::uint8_t set_kvn140_asc_code = 0x31;
inline constexpr std::uint8_t get_kvn140_asc_code = 0x32;
inline constexpr std::uint8_t kvn280_kz_unlock_code = 0xFE;
inline constexpr std::uint8_t set_kvn280_kz_code = 0xFA;
// The fixed argument of the request that opens a KZ write, the same for every sensor.
inline constexpr std::uint16_t kvn280_kz_guard_value = 0x4B5A;

using number_channels_callback = std::function<void(bool ok, std::uint8_t count)>;
using chip_id_callback = std::function<void(bool ok, std::uint8_t channel, std::uint16_t chip_id)>;
using bytes_callback = std::function<void(bool ok, std::uint8_t channel, const std::vector<std::uint8_t>& bytes)>;
using user_calibration_callback =
    std::function<void(bool ok, bool supported, std::uint8_t channel, const point_array& points)>;
using value_callback = std::function<void(bool ok, std::int32_t value)>;
using flag_callback = std::function<void(bool ok, bool enabled)>;

using context_ptr = std::shared_ptr<context>;
using device_ptr = std::shared_ptr<device_handle>;
using milliseconds = std::chrono::milliseconds;

bool number_channels(const context_ptr& ctx, const device_ptr& device, milliseconds timeout,
                     number_channels_callback callback);
bool chip_id(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t channel,
             chip_id_callback callback);
bool raw(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t channel,
         bytes_callback callback);
// The argument is a channel or a calibration slot index; it is handed back unchanged.
bool calibration(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t channel,
                 bytes_callback callback);
bool user_calibration(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t channel,
                      user_calibration_callback callback);
bool set_kvn140_frc(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::int32_t value,
                    value_callback callback);
bool set_kvn140_asc(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, bool enabled,
                    flag_callback callback);
bool get_kvn140_asc(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, flag_callback callback);
bool set_kvn280_kz(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::int32_t value,
                   value_callback callback);

// The 16-bit argument that a KZ value is sent as: divided by 10 until it fits.
std::uint16_t reduce_kz_value(std::int32_t value);

}  // namespace morvex::protocol::usb::request
