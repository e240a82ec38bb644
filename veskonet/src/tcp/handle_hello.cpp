// Hello response (code 0): the hub's identification and name.

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/veskonet/utils/device_text.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "reader_invoke.hpp"

namespace morvex::veskonet::tcp {

bool response_reader::start_hello() {
    hello_ = {};
    hello_.code = 0;
    name_bytes_.clear();
    expect(&hello_.protocol, sizeof(hello_) - 1, &response_reader::on_hello_payload);
    return true;
}

bool response_reader::on_hello_payload() {
    if (hello_.name_length == 0) {
        return deliver_hello();
    }
    name_bytes_.assign(hello_.name_length, '\0');
    expect(name_bytes_.data(), name_bytes_.size(), &response_reader::on_hello_name);
    return true;
}

bool response_reader::on_hello_name() { return deliver_hello(); }

bool response_reader::deliver_hello() {
    const std::string serial = utils::from_serial_field(hello_.serial);
    if (!serial.empty() && !utils::is_acceptable_serial(serial)) {
        // The hub's serial names it in the vault: a hub with an unusable one cannot be served.
        // A hub without one is served as it is; its devices carry serials of their own.
        log_protocol_error(fmt::format("hello response with unusable serial({})", common::loggable_text(serial)));
        return false;
    }
    MORVEX_LOG(trace, "tcp client({}): hello response from serial({})", name_, serial);
    const std::string name = utils::repair_utf8(std::string(name_bytes_.begin(), name_bytes_.end()));
    invoke("hello_response", callbacks.hello_response, hello_, name);
    expect_header();
    return true;
}

}  // namespace morvex::veskonet::tcp
