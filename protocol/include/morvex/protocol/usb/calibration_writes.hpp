#pragma once

// Writing one user-calibration value into a sensor: the value travels two bytes at a time in the
// argument of successive requests (the byte offset in the index), then a save request with index
// 0xFFFF stores it. True: the first request went out and the callback will be called once, true
// only when the save was acknowledged. False: refused or not submitted; no callback.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace morvex::protocol::usb {
class context;
class device_handle;
}  // namespace morvex::protocol::usb

namespace morvex::protocol::usb::request {

inline constexpr std::uint8_t legacy_user_calibration_code = 0x21;
inline constexpr std::uint8_t user_calibration_write_code = 0x23;
inline constexpr std::uint16_t save_index = 0xFFFF;
inline constexpr std::chrono::milliseconds min_write_timeout{1000};

using write_callback = std::function<void(bool ok)>;

bool set_legacy_user_calibration(const std::shared_ptr<context>& ctx, const std::shared_ptr<device_handle>& device,
                                 std::chrono::milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x,
                                 double y, write_callback callback, bool log_failures);
bool set_user_calibration_points(const std::shared_ptr<context>& ctx, const std::shared_ptr<device_handle>& device,
                                 std::chrono::milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x,
                                 double y, write_callback callback);
bool set_user_calibration_coeffs(const std::shared_ptr<context>& ctx, const std::shared_ptr<device_handle>& device,
                                 std::chrono::milliseconds timeout, std::uint8_t channel, std::uint8_t index,
                                 double coeff, write_callback callback);

}  // namespace morvex::protocol::usb::request
