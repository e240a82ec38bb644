#pragma once

// Checks of command arguments that more than one command shares.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {

// "/serial" as a non-empty string into serial; otherwise the refusal text.
std::optional<std::string> read_serial(const nlohmann::json& payload, std::string& serial);

enum class number_reading { ok, not_a_number, out_of_range };

// The number at pointer with its fraction dropped, when it lies in low..high; checked as a
// double first, so a value beyond the range of int (1e20) is out of range, never undefined.
number_reading read_integer(const nlohmann::json& payload, const std::string& pointer, int low, int high, int& out);

// An IPv4 or IPv6 address literal, or a DNS name: labels of 1 to 63 letters, digits or "-",
// joined by ".", at most 253 bytes in all.
bool is_host_name_or_address(std::string_view host);

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
