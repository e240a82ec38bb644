/*
 * A sensor transport and a bus with no USB behind them. Each request method records a fake_call
 * and queues it with its completion in in_flight_. Nothing is answered until the context's event
 * handling, which fake_bus wires to call deliver on every live transport, gets a reply from the
 * responder. Every accepted submission counts as an open, every refusal or answer adds a pending
 * close, and process_delayed_close pays those closes back. Each queued request holds the context's
 * active-transfer count through a handle whose release, like the completion's, is deferred to the
 * context.
 */
#include "morvex/testing/usb/fake_transport.hpp"

#include "morvex/protocol/usb/context.hpp"

namespace morvex::testing::usb {

namespace pu = protocol::usb;

fake_transport::fake_transport(std::shared_ptr<pu::context> ctx)
    : ctx_(std::move(ctx)), responder_([](const fake_call&) { return std::optional<fake_reply>(fake_reply{}); }) {}

// Names look like "raw(1)". number_channels and the asc, kz and frc requests carry no channel, so
// they are listed by name alone.
std::vector<std::string> fake_transport::call_names() const {
    std::vector<std::string> names;
    for (const auto& c : calls_) {
        names.push_back(c.name + (c.name == "number_channels" || c.name.find("asc") != std::string::npos ||
                                          c.name.find("kz") != std::string::npos || c.name.find("frc") != std::string::npos
                                      ? ""
                                      : "(" + std::to_string(c.channel) + ")"));
    }
    return names;
}

bool fake_transport::open() {
    // A failed open is not added to open_count.
    if (failing_opens_ > 0) {
        --failing_opens_;
        return false;
    }
    ++open_count_;
    return true;
}

void fake_transport::process_delayed_close() {
    for (; pending_closes_ > 0; --pending_closes_) {
        // open_count_ never goes below zero, so surplus closes are dropped.
        if (open_count_ > 0) {
            --open_count_;
        }
    }
}

bool fake_transport::submit(fake_call call, std::function<void(const fake_reply&)> complete) {
    // Each submission opens first, so fail_opens also makes submissions fail.
    if (!open()) {
        return false;
    }
    // An empty refused_ means no refusal is armed. A refusal works once, is not recorded in
    // calls_, and balances the open it made with a pending close.
    if (!refused_.empty() && refused_ == call.name) {
        refused_.clear();
        ++pending_closes_;
        return false;
    }
    calls_.push_back(call);
    ctx_->increment_active_transfers();
    ctx_->transfer_submitted();
    // The deleter runs when the last copy of this handle goes, even though the pointer is null.
    // The active count therefore drops only when the context releases the deferred handle.
    auto counted = std::shared_ptr<void>(nullptr, [ctx = ctx_](void*) { ctx->decrement_active_transfers(); });
    // The completion is held in a shared_ptr so it can be handed to the context after it has run.
    in_flight_.push_back(
        {std::move(call), std::make_shared<std::function<void(const fake_reply&)>>(std::move(complete)), counted});
    return true;
}

void fake_transport::deliver() {
    // Requests submitted by the completions below wait for the next round, as over USB.
    const std::size_t count = in_flight_.size();
    std::size_t i = 0;
    // Rounds are capped at the count taken at the start. For example, with A, B and C in flight
    // and B held: round 0 answers A and i stays 0, round 1 holds B and i becomes 1, round 2
    // answers C. A request D that A's completion submitted lands after C and waits for the next
    // pass.
    for (std::size_t round = 0; round < count && i < in_flight_.size(); ++round) {
        auto reply = responder_(in_flight_[i].call);
        // nullopt keeps the request in flight for a later pass.
        if (!reply) {
            ++i;
            continue;
        }
        // The entry is moved out and erased before its completion runs, so new submissions made by
        // the completion do not touch the entry being handled.
        pending p = std::move(in_flight_[i]);
        in_flight_.erase(in_flight_.begin() + static_cast<std::ptrdiff_t>(i));
        ctx_->transfer_completed();
        // The answered transfer leaves a close pending, matching the open that submit made.
        ++pending_closes_;
        (*p.complete)(*reply);
        // Handing the completion and the count handle to the context means both outlive this call,
        // so the active-transfer count drops only when the context lets them go.
        ctx_->defer_destruction(std::move(p.complete));
        ctx_->defer_destruction(std::move(p.counted));
    }
}

bool fake_transport::number_channels(milliseconds, pu::request::number_channels_callback callback) {
    return submit({"number_channels"}, [callback](const fake_reply& r) { callback(r.ok, r.byte); });
}

bool fake_transport::chip_id(milliseconds, std::uint8_t channel, pu::request::chip_id_callback callback) {
    // The channel passed to the callback is the one requested; the reply supplies only ok and the
    // byte.
    return submit({"chip_id", channel}, [channel, callback](const fake_reply& r) { callback(r.ok, channel, r.byte); });
}

bool fake_transport::calibration(milliseconds, std::uint8_t channel, pu::request::bytes_callback callback) {
    return submit({"calibration", channel},
                  [channel, callback](const fake_reply& r) { callback(r.ok, channel, r.bytes); });
}

bool fake_transport::user_calibration(milliseconds, std::uint8_t channel,
                                      pu::request::user_calibration_callback callback) {
    return submit({"user_calibration", channel},
                  [channel, callback](const fake_reply& r) { callback(r.ok, r.supported, channel, r.points); });
}

bool fake_transport::raw(milliseconds, std::uint8_t channel, pu::request::bytes_callback callback) {
    return submit({"raw", channel}, [channel, callback](const fake_reply& r) { callback(r.ok, channel, r.bytes); });
}

bool fake_transport::set_legacy_user_calibration(milliseconds, std::uint8_t channel, std::uint8_t index, double x,
                                                 double y, pu::request::write_callback callback, bool log_failures) {
    // An index above 2 is refused before submission: there is no open, no record and no pending
    // close.
    if (index > 2) {
        return false;
    }
    return submit({"set_legacy_user_calibration", channel, index, x, y, 0, false, log_failures},
                  [callback](const fake_reply& r) { callback(r.ok); });
}

bool fake_transport::set_user_calibration_points(milliseconds, std::uint8_t channel, std::uint8_t index, double x,
                                                 double y, pu::request::write_callback callback) {
    if (index > 2) {
        return false;
    }
    return submit({"set_user_calibration_points", channel, index, x, y},
                  [callback](const fake_reply& r) { callback(r.ok); });
}

bool fake_transport::set_user_calibration_coeffs(milliseconds, std::uint8_t channel, std::uint8_t index, double coeff,
                                                 pu::request::write_callback callback) {
    if (index > 2) {
        return false;
    }
    return submit({"set_user_calibration_coeffs", channel, index, coeff},
                  [callback](const fake_reply& r) { callback(r.ok); });
}

bool fake_transport::get_kvn140_asc(milliseconds, pu::request::flag_callback callback) {
    return submit({"get_kvn140_asc"}, [callback](const fake_reply& r) { callback(r.ok, r.flag); });
}

bool fake_transport::set_kvn140_asc(milliseconds, bool enabled, pu::request::flag_callback callback) {
    fake_call call{"set_kvn140_asc"};
    call.flag = enabled;
    // The callback receives the requested setting, not the reply's flag; the reply decides only
    // ok.
    return submit(call, [enabled, callback](const fake_reply& r) { callback(r.ok, enabled); });
}

bool fake_transport::set_kvn140_frc(milliseconds, std::int32_t value, pu::request::value_callback callback) {
    fake_call call{"set_kvn140_frc"};
    call.value = value;
    return submit(call, [value, callback](const fake_reply& r) { callback(r.ok, value); });
}

bool fake_transport::set_kvn280_kz(milliseconds, std::int32_t value, pu::request::value_callback callback) {
    fake_call call{"set_kvn280_kz"};
    call.value = value;
    return submit(call, [value, callback](const fake_reply& r) { callback(r.ok, value); });
}

fake_bus::fake_bus(std::chrono::milliseconds max_duration)
    : transports_(std::make_shared<std::vector<std::weak_ptr<fake_transport>>>()) {
    // The context has an empty libusb handle, and its event-handling function delivers to every
    // transport still alive, whatever duration it is given. It captures the shared list rather
    // than this.
    ctx_ = std::make_shared<pu::context>(max_duration, std::chrono::microseconds{0}, pu::libusb_context_ptr{},
                                         [transports = transports_](std::chrono::microseconds) {
                                             for (const auto& weak : *transports) {
                                                 if (auto t = weak.lock()) {
                                                     t->deliver();
                                                 }
                                             }
                                             return 0;
                                         });
}

std::shared_ptr<fake_transport> fake_bus::add_transport() {
    auto t = std::make_shared<fake_transport>(ctx_);
    // Only a weak reference is kept, so a transport the test has dropped is skipped at delivery.
    transports_->push_back(t);
    return t;
}

}  // namespace morvex::testing::usb
