/*
 * Checks fields of a v3.8.0 command payload: a non-empty string serial, an integer within given
 * bounds, and a host that is an IP address or a dotted name. read_serial returns an error text, or
 * nothing on success, and read_integer returns a number_reading status. Each writes its output
 * only once its checks have passed.
 */
#include "morvex/gateway/ws/routes/v3_8_0/checks.hpp"

#include <cctype>
#include <cmath>
#include <limits>

#include <asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {
namespace {

// These are the byte limits for one label and for the whole name.
constexpr std::size_t max_label_size = 63;
constexpr std::size_t max_name_size = 253;

bool is_address(std::string_view host) {
    asio::error_code error;
    (void)asio::ip::make_address(std::string(host), error);
    return !error;
}

bool is_label_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

// "a..b" fails at the second dot because its label count is 0, and "host." fails at the end for
// the same reason.
bool is_dns_name(std::string_view host) {
    if (host.empty() || host.size() > max_name_size) {
        return false;
    }
    std::size_t label = 0;
    for (const char c : host) {
        if (c == '.') {
            if (label == 0) {
                return false;
            }
            label = 0;
        } else if (is_label_byte(c) && label < max_label_size) {
            ++label;
        } else {
            return false;
        }
    }
    return label > 0;
}

}  // namespace

std::optional<std::string> read_serial(const nlohmann::json& payload, std::string& serial) {
    if (!common::json::is_string(payload, {"/serial"}, false)) {
        return "missing or invalid 'serial' field";
    }
    serial = payload.at("serial").get<std::string>();
    if (serial.empty()) {
        return "empty serial provided";
    }
    return std::nullopt;
}

number_reading read_integer(const nlohmann::json& payload, const std::string& pointer, int low, int high, int& out) {
    if (!common::json::is_number(payload, {pointer}, false)) {
        return number_reading::not_a_number;
    }
    // NaN for a value no double holds (the parse keeps such a value as an infinity).
    const double value = std::trunc(common::json::get_number<double>(payload, pointer,
                                                                      std::numeric_limits<double>::quiet_NaN()));
    // The negated form rejects NaN. With low 0 and high 10, a value of 10.7 truncates to 10 and is
    // accepted.
    if (!(value >= low && value <= high)) {
        return number_reading::out_of_range;
    }
    // The value lies between two ints, so the cast keeps it unchanged.
    out = static_cast<int>(value);
    return number_reading::ok;
}

bool is_host_name_or_address(std::string_view host) { return is_address(host) || is_dns_name(host); }

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
