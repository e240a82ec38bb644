#pragma once

// What the protocol client needs of one sensor: opening it around a command, closing it after
// event handling, and the vendor requests. The libusb form goes through the real requests; tests
// put a transport of their own in its place.

#include <chrono>
#include <cstdint>
#include <memory>

#include "morvex/protocol/usb/calibration_writes.hpp"
#include "morvex/protocol/usb/requests.hpp"

namespace morvex::protocol::usb {

class context;
class device_handle;

class sensor_transport {
public:
    using milliseconds = std::chrono::milliseconds;

    virtual ~sensor_transport() = default;

    virtual bool open() = 0;
    virtual void delayed_close() = 0;
    virtual void process_delayed_close() = 0;

    virtual bool number_channels(milliseconds timeout, request::number_channels_callback callback) = 0;
    virtual bool chip_id(milliseconds timeout, std::uint8_t channel, request::chip_id_callback callback) = 0;
    virtual bool calibration(milliseconds timeout, std::uint8_t channel, request::bytes_callback callback) = 0;
    virtual bool user_calibration(milliseconds timeout, std::uint8_t channel,
                                  request::user_calibration_callback callback) = 0;
    virtual bool raw(milliseconds timeout, std::uint8_t channel, request::bytes_callback callback) = 0;
    virtual bool set_legacy_user_calibration(milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x,
                                             double y, request::write_callback callback, bool log_failures) = 0;
    virtual bool set_user_calibration_points(milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x,
                                             double y, request::write_callback callback) = 0;
    virtual bool set_user_calibration_coeffs(milliseconds timeout, std::uint8_t channel, std::uint8_t index,
                                             double coeff, request::write_callback callback) = 0;
    virtual bool get_kvn140_asc(milliseconds timeout, request::flag_callback callback) = 0;
    virtual bool set_kvn140_asc(milliseconds timeout, bool enabled, request::flag_callback callback) = 0;
    virtual bool set_kvn140_frc(milliseconds timeout, std::int32_t value, request::value_callback callback) = 0;
    virtual bool set_kvn280_kz(milliseconds timeout, std::int32_t value, request::value_callback callback) = 0;
};

// The transport of a real sensor: its device handle and the vendor requests over libusb.
std::shared_ptr<sensor_transport> make_libusb_transport(std::shared_ptr<context> ctx,
                                                        std::shared_ptr<device_handle> device);

}  // namespace morvex::protocol::usb
