#include "morvex/protocol/serial_rules.hpp"

#include <algorithm>

#include "morvex/common/log.hpp"
#include "morvex/protocol/constants/serials.hpp"

namespace morvex::protocol {
namespace {

bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Logs why a serial cannot be of a length-limited kind; true when it was empty or too long.
bool refuse_length(const std::string& serial) {
    if (serial.empty()) {
        MORVEX_LOG(info, "serial is empty");
        return true;
    }
    if (serial.size() > max_serial_length) {
        MORVEX_LOG(info, "serial({}) is too long. Maximum size is ({})", serial, max_serial_length);
        return true;
    }
    return false;
}

}  // namespace

bool is_invalid_serial(const std::string& serial) { return invalid_serial_set.contains(serial); }

bool is_sim_serial(const std::string& serial) {
    if (is_invalid_serial(serial) || serial.size() != max_serial_length ||
        serial.compare(0, sim_prefix.size(), sim_prefix) != 0) {
        return false;
    }
    return all_digits(serial.substr(sim_prefix.size()));
}

bool is_dev_serial(const std::string& serial) {
    if (is_invalid_serial(serial) || refuse_length(serial)) {
        return false;
    }
    return all_digits(serial);
}

bool is_prod_serial(const std::string& serial) {
    if (is_invalid_serial(serial) || refuse_length(serial)) {
        return false;
    }
    return is_ascii_letter(serial[0]) && all_digits(serial.substr(1));
}

bool is_known_serial(const std::string& serial) {
    return is_invalid_serial(serial) || is_dev_serial(serial) || is_prod_serial(serial) || is_sim_serial(serial);
}

}  // namespace morvex::protocol
