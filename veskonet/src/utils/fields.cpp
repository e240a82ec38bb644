/*
 * Moves serials and names between strings and the fixed-size fields of wire records. A serial is
 * copied into a zero-filled serial_field and is read back cut at the first NUL, so a shorter
 * serial round-trips unchanged. Names longer than max_name_length are truncated rather than
 * refused. Empty serials and names are logged as errors but still passed on.
 */
#include "morvex/veskonet/utils/fields.hpp"

#include <algorithm>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"

namespace morvex::veskonet::utils {

namespace {

std::string cut_at_nul(std::string text) {
    const auto nul = text.find('\0');
    if (nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

void log_empty_serial() { MORVEX_LOG(error, "serial is empty: consider initializing it..."); }

}  // namespace

std::optional<serial_field> to_serial_field(const std::string& serial) {
    // The field is value-initialised, so the bytes after a short serial stay zero, and
    // from_serial_field stops reading there.
    serial_field field{};
    if (serial.empty()) {
        log_empty_serial();
        // An empty serial still yields a field, left all zero. Only an over-long serial gives
        // nullopt.
        return field;
    }
    // A serial exactly as long as the field fills it with no terminating NUL, and
    // from_serial_field then returns all of it. For example, with a 7-byte field, "TOOLONG1" (8
    // characters) is refused.
    if (serial.size() > field.size()) {
        MORVEX_LOG(error, "serial({}) is too long maximum length({}): refusing it", common::loggable_text(serial),
                   field.size());
        return std::nullopt;
    }
    std::copy(serial.begin(), serial.end(), field.begin());
    return field;
}

std::string from_serial_field(const serial_field& field) {
    std::string serial = cut_at_nul(std::string(field.data(), field.size()));
    if (serial.empty()) {
        log_empty_serial();
    }
    return serial;
}

std::string to_name_field(std::string name) {
    if (name.empty()) {
        MORVEX_LOG(error, "name is empty: consider initializing it...");
        return name;
    }
    if (name.size() > max_name_length) {
        // The truncation happens before the log call, so both name placeholders in the message
        // show the already-cut name.
        name.resize(max_name_length);
        MORVEX_LOG(error, "server name({}) is too long maximum length({}): truncating it to ({})",
                   common::loggable_text(name), max_name_length, common::loggable_text(name));
    }
    return name;
}

}  // namespace morvex::veskonet::utils
