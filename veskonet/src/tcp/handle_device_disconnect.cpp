// Device disconnect event (code 6): a device left the hub.

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/veskonet/utils/byte_order.hpp"
#include "morvex/veskonet/utils/device_text.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "reader_invoke.hpp"

namespace morvex::veskonet::tcp {

bool response_reader::start_device_disconnect() {
    disconnect_ = {};
    disconnect_.code = 6;
    // Reads the whole record except its code byte, which the header step has already taken.
    expect(&disconnect_.word64, sizeof(disconnect_) - 1, &response_reader::on_device_disconnect);
    return true;
}

bool response_reader::on_device_disconnect() {
    disconnect_ = from_big_endian(disconnect_);
    const std::string serial = utils::from_serial_field(disconnect_.serial);
    // An unusable serial is logged and skipped. The connection stays open.
    if (!utils::is_acceptable_serial(serial)) {
        MORVEX_LOG(warning, "tcp client({}): device disconnect for unusable serial({}) left out", name_,
                   common::loggable_text(serial));
    } else {
        // The device keeps its channel count and its subscription.
        if (device_state* state = device(serial, false)) {
            state->connected = false;
        }
        MORVEX_LOG(trace, "tcp client({}): device disconnect for serial({})", name_, serial);
        invoke("device_disconnect", callbacks.device_disconnect, disconnect_);
    }
    expect_header();
    return true;
}

}  // namespace morvex::veskonet::tcp
