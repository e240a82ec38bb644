#pragma once

// Checks and repairs for the strings that hubs send. Serials become vault keys and MQTT topic
// levels, names end up in JSON documents, and both may reach log lines.

#include <cstddef>
#include <string>

namespace morvex::veskonet::utils {

// A serial that may name a device: not empty, printable ASCII only, and none of "/", "+", "#".
bool is_acceptable_serial(const std::string& serial);

// The text with every invalid UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged
// (NUL bytes included).
std::string repair_utf8(const std::string& text);

inline constexpr std::size_t loggable_text_limit = 64;

// The text as it may appear in a log line: cut to loggable_text_limit bytes, with bytes outside
// printable ASCII written as \xHH.
std::string loggable(const std::string& text);

}  // namespace morvex::veskonet::utils
