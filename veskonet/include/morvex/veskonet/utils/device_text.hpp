#pragma once

// Checks and repairs for the strings that hubs send. Serials become vault keys and MQTT topic
// levels, names end up in JSON documents; log lines show both through common::loggable_text.

#include <cstddef>
#include <string>

namespace morvex::veskonet::utils {

// A serial that may name a device: not empty, printable ASCII only, and none of "/", "+", "#".
bool is_acceptable_serial(const std::string& serial);

// The text with every invalid UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged
// (NUL bytes included).
std::string repair_utf8(const std::string& text);

}  // namespace morvex::veskonet::utils
