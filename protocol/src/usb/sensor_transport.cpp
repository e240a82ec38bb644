/*
 * Adapts the request functions to the sensor_transport interface over libusb.
 * make_libusb_transport builds a libusb_transport that shares ownership of a context and a device
 * handle. Each request method hands both to the matching request:: function along with its own
 * arguments, and returns that function's submit result. open, delayed_close and
 * process_delayed_close pass straight through to the device handle.
 */
#include "morvex/protocol/usb/sensor_transport.hpp"

#include "morvex/protocol/usb/device_handle.hpp"

namespace morvex::protocol::usb {

namespace {

// Keeps no state of its own beyond the two shared pointers; opening and closing are left to
// device_handle.
class libusb_transport final : public sensor_transport {
public:
    // Neither pointer is checked here, and open and the close methods dereference device_
    // directly, so device must not be null.
    libusb_transport(std::shared_ptr<context> ctx, std::shared_ptr<device_handle> device)
        : ctx_(std::move(ctx)), device_(std::move(device)) {}

    bool open() override { return device_->open(); }
    void delayed_close() override { device_->delayed_close(); }
    void process_delayed_close() override { device_->process_delayed_close(); }

    bool number_channels(milliseconds timeout, request::number_channels_callback callback) override {
        return request::number_channels(ctx_, device_, timeout, std::move(callback));
    }
    bool chip_id(milliseconds timeout, std::uint8_t channel, request::chip_id_callback callback) override {
        return request::chip_id(ctx_, device_, timeout, channel, std::move(callback));
    }
    bool calibration(milliseconds timeout, std::uint8_t channel, request::bytes_callback callback) override {
        return request::calibration(ctx_, device_, timeout, channel, std::move(callback));
    }
    bool user_calibration(milliseconds timeout, std::uint8_t channel,
                          request::user_calibration_callback callback) override {
        return request::user_calibration(ctx_, device_, timeout, channel, std::move(callback));
    }
    bool raw(milliseconds timeout, std::uint8_t channel, request::bytes_callback callback) override {
        return request::raw(ctx_, device_, timeout, channel, std::move(callback));
    }
    // The only method that passes a log_failures choice through. For the requests built on the
    // local submit in requests.cpp, logging is always on.
    bool set_legacy_user_calibration(milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x, double y,
                                     request::write_callback callback, bool log_failures) override {
        return request::set_legacy_user_calibration(ctx_, device_, timeout, channel, index, x, y, std::move(callback),
                                                    log_failures);
    }
    bool set_user_calibration_points(milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x, double y,
                                     request::write_callback callback) override {
        return request::set_user_calibration_points(ctx_, device_, timeout, channel, index, x, y, std::move(callback));
    }
    bool set_user_calibration_coeffs(milliseconds timeout, std::uint8_t channel, std::uint8_t index, double coeff,
                                     request::write_callback callback) override {
        return request::set_user_calibration_coeffs(ctx_, device_, timeout, channel, index, coeff, std::move(callback));
    }
    bool get_kvn140_asc(milliseconds timeout, request::flag_callback callback) override {
        return request::get_kvn140_asc(ctx_, device_, timeout, std::move(callback));
    }
    bool set_kvn140_asc(milliseconds timeout, bool enabled, request::flag_callback callback) override {
        return request::set_kvn140_asc(ctx_, device_, timeout, enabled, std::move(callback));
    }
    bool set_kvn140_frc(milliseconds timeout, std::int32_t value, request::value_callback callback) override {
        return request::set_kvn140_frc(ctx_, device_, timeout, value, std::move(callback));
    }
    // Returns whether the unlock transfer was submitted; the value itself goes out only after that
    // transfer completes with a valid reply.
    bool set_kvn280_kz(milliseconds timeout, std::int32_t value, request::value_callback callback) override {
        return request::set_kvn280_kz(ctx_, device_, timeout, value, std::move(callback));
    }

private:
    // Shared ownership keeps the context and device alive as long as this transport.
    // submit_control_transfer also copies both into each transfer's user data, so they outlive the
    // transport until that transfer completes.
    std::shared_ptr<context> ctx_;
    std::shared_ptr<device_handle> device_;
};

}  // namespace

// Returned as sensor_transport, so callers see only the interface.
std::shared_ptr<sensor_transport> make_libusb_transport(std::shared_ptr<context> ctx,
                                                        std::shared_ptr<device_handle> device) {
    return std::make_shared<libusb_transport>(std::move(ctx), std::move(device));
}

}  // namespace morvex::protocol::usb
