/*
 * Checks the kinds of a client entry's fields and reads its numeric fields as whole 64-bit
 * integers. entry_fields_match looks only at kinds. read_integer turns any JSON number into an
 * int64 by truncating and clamping it. read_entry_numbers applies read_integer to the five numeric
 * fields, falling back to defaults or zeros, so that the entry rules can compare plain integers.
 */
#include "mqtt/entry_fields.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"

namespace morvex::gateway::mqtt::utils {

bool entry_fields_match(const nlohmann::json& entry, bool allow_missing) {
    static const common::json::pointers booleans{"/clean_session", "/ssl", "/reconnect/enable"};
    // The strict set adds /name, so an entry checked with allow_missing false must carry its name
    // as a string.
    static const common::json::pointers strict_strings{"/host", "/name", "/username", "/password"};
    static const common::json::pointers strings{"/host", "/username", "/password"};
    static const common::json::pointers numbers{"/port", "/keep_alive", "/protocol_version", "/reconnect/min_delay",
                                                "/reconnect/max_delay"};
    // An entry's "reconnect" that is no object would hide its fields from the pointers above.
    static const common::json::pointers objects{"/reconnect"};
    return common::json::is_matching(entry, booleans, allow_missing ? strings : strict_strings, numbers, objects, {},
                                     {}, allow_missing, true);
}

std::int64_t read_integer(const nlohmann::json& entry, const std::string& pointer, std::int64_t fallback) {
    if (!common::json::is_number(entry, {pointer}, false)) {
        return fallback;
    }
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    // nlohmann keeps signed, unsigned and floating numbers as distinct kinds, so each kind is
    // tried in turn. The parser stores only negative integers as signed, and those land here.
    const auto* value = entry.at(nlohmann::json::json_pointer(pointer)).get_ptr<const nlohmann::json::number_integer_t*>();
    if (value != nullptr) {
        return *value;
    }
    const auto* whole = entry.at(nlohmann::json::json_pointer(pointer)).get_ptr<const nlohmann::json::number_unsigned_t*>();
    if (whole != nullptr) {
        // Example: 18446744073709551615 exceeds the int64 maximum and clamps to
        // 9223372036854775807.
        return *whole > static_cast<std::uint64_t>(largest) ? largest : static_cast<std::int64_t>(*whole);
    }
    const double number = entry.at(nlohmann::json::json_pointer(pointer)).get<double>();
    // 2^63 is exactly representable; anything at or beyond it, infinities included, does not fit.
    if (std::isnan(number) || number >= 9223372036854775808.0) {
        return largest;
    }
    if (number < -9223372036854775808.0) {
        return smallest;
    }
    // Example: 30.9 gives 30 and -2.5 gives -2; -2^63 itself passes the check above and converts
    // exactly.
    return static_cast<std::int64_t>(std::trunc(number));
}

entry_numbers read_entry_numbers(const nlohmann::json& entry, const client_defaults* defaults) {
    // With no defaults, each missing number reads as 0, which the port and protocol_version rules
    // then refuse.
    const client_defaults none{.clean_session = false,
                               .host = {},
                               .keep_alive = std::chrono::seconds{0},
                               .port = 0,
                               .protocol_version = 0,
                               .ssl = false,
                               .reconnect_enable = false,
                               .reconnect_min_delay = std::chrono::milliseconds{0},
                               .reconnect_max_delay = std::chrono::milliseconds{0},
                               .username = {},
                               .password = {}};
    const client_defaults& d = defaults != nullptr ? *defaults : none;
    return {read_integer(entry, "/keep_alive", d.keep_alive.count()), read_integer(entry, "/port", d.port),
            read_integer(entry, "/protocol_version", d.protocol_version),
            read_integer(entry, "/reconnect/min_delay", d.reconnect_min_delay.count()),
            read_integer(entry, "/reconnect/max_delay", d.reconnect_max_delay.count())};
}

}  // namespace morvex::gateway::mqtt::utils
