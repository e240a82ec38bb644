#pragma once

// Letter and colour codes (IEC 60584-3, ANSI MC96.1) of the thermocouple types, by type code.

#include <array>
#include <string_view>

namespace morvex::protocol {

struct thermocouple_entry {
    std::string_view letter;
    std::string_view iec_color;
    std::string_view ansi_color;
};

inline constexpr std::array<thermocouple_entry, 8> thermocouple_table{{
    {"K", "#40ab45", "#ffff00"},
    {"J", "#000000", "#000000"},
    {"T", "#794205", "#2350a0"},
    {"N", "#fac9e1", "#e2811f"},
    {"S", "#e38538", "#3f8d3e"},
    {"E", "#6a3f92", "#d9018b"},
    {"B", "#808080", "#808080"},
    {"R", "#e38538", "#3f8d3e"},
}};

// What a type code without a row reads as.
inline constexpr thermocouple_entry unknown_thermocouple{"?", "#000000", "#000000"};

}  // namespace morvex::protocol
