// Subscribe (code 2) and unsubscribe (code 3) responses: the hub's answer for one device.

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/veskonet/utils/device_text.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "reader_invoke.hpp"

namespace morvex::veskonet::tcp {

namespace {

// A usable serial from the record; logs the warning for one that is not.
bool usable_serial(const std::string& name, const char* what, const std::string& serial) {
    // Callers use a false result to skip both the state change and the callback, while the
    // connection goes on.
    if (utils::is_acceptable_serial(serial)) {
        return true;
    }
    MORVEX_LOG(warning, "tcp client({}): {} response for unusable serial({}): ignoring", name, what,
               common::loggable_text(serial));
    return false;
}

}  // namespace

bool response_reader::start_subscribe() {
    subscribe_ = {};
    subscribe_.code = 2;
    // Reads the whole record from error onwards, which is everything except the code byte.
    expect(&subscribe_.error, sizeof(subscribe_) - 1, &response_reader::on_subscribe);
    return true;
}

bool response_reader::on_subscribe() {
    const std::string serial = utils::from_serial_field(subscribe_.serial);
    if (usable_serial(name_, "subscribe", serial)) {
        // Only a zero error marks the device subscribed. A nonzero error is still passed to the
        // callback.
        if (subscribe_.error == 0) {
            // A subscribe may come before any list or connect event, so an entry is created here.
            // This fails only when the table is full, and that ends the connection.
            device_state* state = device(serial, true);
            if (state == nullptr) {
                return false;
            }
            // Data responses frame a device only once it is also marked connected by a connect
            // event.
            state->subscribed = true;
        }
        MORVEX_LOG(trace, "tcp client({}): subscribe response for serial({}) error({})", name_, serial,
                   static_cast<unsigned>(subscribe_.error));
        invoke("subscribe_response", callbacks.subscribe_response, subscribe_);
    }
    expect_header();
    return true;
}

bool response_reader::start_unsubscribe() {
    unsubscribe_ = {};
    unsubscribe_.code = 3;
    expect(&unsubscribe_.error, sizeof(unsubscribe_) - 1, &response_reader::on_unsubscribe);
    return true;
}

bool response_reader::on_unsubscribe() {
    const std::string serial = utils::from_serial_field(unsubscribe_.serial);
    if (usable_serial(name_, "unsubscribe", serial)) {
        if (unsubscribe_.error == 0) {
            // Unsubscribing never creates an entry; an unknown serial changes nothing.
            if (device_state* state = device(serial, false)) {
                state->subscribed = false;
            }
        }
        MORVEX_LOG(trace, "tcp client({}): unsubscribe response for serial({}) error({})", name_, serial,
                   static_cast<unsigned>(unsubscribe_.error));
        invoke("unsubscribe_response", callbacks.unsubscribe_response, unsubscribe_);
    }
    expect_header();
    return true;
}

}  // namespace morvex::veskonet::tcp
