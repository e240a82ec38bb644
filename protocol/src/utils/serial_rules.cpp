/*
 * Classifies device serials as invalid, simulated, development or production. is_known_serial
 * tries each kind and counts an invalid serial as known. The development and production checks log
 * why a length is refused.
 */
#include "morvex/protocol/utils/serial_rules.hpp"

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/string/strings.hpp"
#include "morvex/protocol/definitions/constants/serials.hpp"

namespace morvex::protocol {
namespace {

// Logs why a serial cannot be of a length-limited kind; true when it was empty or too long.
bool refuse_length(const std::string& serial) {
    if (serial.empty()) {
        MORVEX_LOG(info, "serial is empty");
        return true;
    }
    if (serial.size() > max_serial_length) {
        MORVEX_LOG(info, "serial({}) is too long. Maximum size is ({})", common::loggable_text(serial),
                   max_serial_length);
        return true;
    }
    return false;
}

}  // namespace

bool is_invalid_serial(const std::string& serial) { return invalid_serial_set.contains(serial); }

// Logs nothing about length: a simulated serial must be exactly max_serial_length long, start with
// sim_prefix and have only digits after it.
bool is_sim_serial(const std::string& serial) {
    if (is_invalid_serial(serial) || serial.size() != max_serial_length ||
        !common::starts_with(serial, sim_prefix)) {
        return false;
    }
    return common::is_digit(serial.substr(sim_prefix.size()));
}

bool is_dev_serial(const std::string& serial) {
    if (is_invalid_serial(serial) || refuse_length(serial)) {
        return false;
    }
    return common::is_digit(serial);
}

// One letter followed by digits, whereas development serials are digits only.
bool is_prod_serial(const std::string& serial) {
    if (is_invalid_serial(serial) || refuse_length(serial)) {
        return false;
    }
    return common::is_alpha(serial, 0) && common::is_digit(serial.substr(1));
}

bool is_known_serial(const std::string& serial) {
    return is_invalid_serial(serial) || is_dev_serial(serial) || is_prod_serial(serial) || is_sim_serial(serial);
}

}  // namespace morvex::protocol
