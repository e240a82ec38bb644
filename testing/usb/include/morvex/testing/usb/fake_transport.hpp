#pragma once

// A transport below the protocol client with no USB at all: every request it is given stays in
// flight until the bus's event handling answers it through the test's responder, inside a real
// event-processing pass of a real context. Its completions are kept alive until the pass ends,
// as libusb's are, so start tokens and transfer counts behave as they do over libusb.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morvex/protocol/definitions/point.hpp"
#include "morvex/protocol/usb/sensor_transport.hpp"

namespace morvex::protocol::usb {
class context;
}

namespace morvex::testing::usb {

// One request as the protocol client submitted it.
struct fake_call {
    std::string name;  // the request's name: "raw", "chip_id", "set_kvn280_kz", ...
    std::uint8_t channel = 0;
    std::uint8_t index = 0;
    double x = 0.0;
    double y = 0.0;
    std::int32_t value = 0;
    bool flag = false;
    bool log_failures = true;
};

// What a request is answered with; each request reads the fields it needs.
struct fake_reply {
    bool ok = true;
    bool supported = true;
    std::uint8_t byte = 0;
    std::vector<std::uint8_t> bytes;
    protocol::point_array points{};
    bool flag = false;
};

// The answer to a request in flight, or nothing to keep it in flight.
using fake_responder = std::function<std::optional<fake_reply>(const fake_call&)>;

class fake_transport final : public protocol::usb::sensor_transport {
public:
    explicit fake_transport(std::shared_ptr<protocol::usb::context> ctx);

    // The next `count` opens fail.
    void fail_opens(unsigned count) { failing_opens_ = count; }
    // The next submission of this request is refused.
    void refuse_next(std::string name) { refused_ = std::move(name); }
    void set_responder(fake_responder responder) { responder_ = std::move(responder); }

    const std::vector<fake_call>& calls() const { return calls_; }
    std::vector<std::string> call_names() const;
    void clear_calls() { calls_.clear(); }
    std::size_t in_flight() const { return in_flight_.size(); }
    std::uint64_t open_count() const { return open_count_; }
    std::uint64_t pending_closes() const { return pending_closes_; }

    // Answers what the responder answers, in submission order; called by the bus's event handling.
    void deliver();

    bool open() override;
    void delayed_close() override { ++pending_closes_; }
    void process_delayed_close() override;

    bool number_channels(milliseconds timeout, protocol::usb::request::number_channels_callback callback) override;
    bool chip_id(milliseconds timeout, std::uint8_t channel, protocol::usb::request::chip_id_callback callback) override;
    bool calibration(milliseconds timeout, std::uint8_t channel, protocol::usb::request::bytes_callback callback) override;
    bool user_calibration(milliseconds timeout, std::uint8_t channel,
                          protocol::usb::request::user_calibration_callback callback) override;
    bool raw(milliseconds timeout, std::uint8_t channel, protocol::usb::request::bytes_callback callback) override;
    bool set_legacy_user_calibration(milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x, double y,
                                     protocol::usb::request::write_callback callback, bool log_failures) override;
    bool set_user_calibration_points(milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x, double y,
                                     protocol::usb::request::write_callback callback) override;
    bool set_user_calibration_coeffs(milliseconds timeout, std::uint8_t channel, std::uint8_t index, double coeff,
                                     protocol::usb::request::write_callback callback) override;
    bool get_kvn140_asc(milliseconds timeout, protocol::usb::request::flag_callback callback) override;
    bool set_kvn140_asc(milliseconds timeout, bool enabled, protocol::usb::request::flag_callback callback) override;
    bool set_kvn140_frc(milliseconds timeout, std::int32_t value, protocol::usb::request::value_callback callback) override;
    bool set_kvn280_kz(milliseconds timeout, std::int32_t value, protocol::usb::request::value_callback callback) override;

private:
    struct pending {
        fake_call call;
        std::shared_ptr<std::function<void(const fake_reply&)>> complete;
        std::shared_ptr<void> counted;  // holds the context's transfer count until released
    };
    bool submit(fake_call call, std::function<void(const fake_reply&)> complete);

    std::shared_ptr<protocol::usb::context> ctx_;
    fake_responder responder_;
    unsigned failing_opens_ = 0;
    std::string refused_;
    std::vector<fake_call> calls_;
    std::vector<pending> in_flight_;
    std::uint64_t open_count_ = 0;
    std::uint64_t pending_closes_ = 0;
};

// A context whose event handling answers the requests of its fake transports.
class fake_bus {
public:
    explicit fake_bus(std::chrono::milliseconds max_duration = std::chrono::milliseconds{5});

    const std::shared_ptr<protocol::usb::context>& ctx() const { return ctx_; }
    std::shared_ptr<fake_transport> add_transport();

private:
    std::shared_ptr<std::vector<std::weak_ptr<fake_transport>>> transports_;
    std::shared_ptr<protocol::usb::context> ctx_;
};

}  // namespace morvex::testing::usb
