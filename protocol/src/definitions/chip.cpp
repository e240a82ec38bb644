/*
 * Answers name and kind queries for chip ids by scanning constant tables. It maps thermocouple
 * type numbers to a letter and two colours, and picks black or white text for a "#rrggbb" colour.
 * A lookup that finds nothing returns "unknown" or the unknown thermocouple entry instead of
 * failing.
 */
#include "morvex/protocol/definitions/chip.hpp"

#include <cmath>
#include <optional>

#include "definitions/chip_kind_table.hpp"
#include "definitions/chip_name_table.hpp"
#include "definitions/thermocouple_table.hpp"
#include "morvex/common/string/strings.hpp"

namespace morvex::protocol {

namespace {

constexpr std::string_view unknown_name = "unknown";

const thermocouple_entry& find_thermocouple(std::uint8_t type) {
    // Any type at or past the table size maps to unknown_thermocouple, so the three getters below
    // stay within the table.
    return type < thermocouple_table.size() ? thermocouple_table[type] : unknown_thermocouple;
}

// The default branch covers always and display_name, which apply whatever the flag.
bool rule_applies(kind_rule rule, bool specific) {
    switch (rule) {
    case kind_rule::generic:
        return !specific;
    case kind_rule::specific:
        return specific;
    default:
        return true;
    }
}

// The colour channel written at `offset` as two hexadecimal digits, or nothing.
std::optional<int> color_channel(const std::string& color, std::size_t offset) {
    // A negative digit value marks a character that is not hexadecimal; the caller has already
    // checked the length, so offset + 1 lies inside the string.
    const int high = common::hex_digit_value(color[offset]);
    const int low = common::hex_digit_value(color[offset + 1]);
    if (high < 0 || low < 0) {
        return std::nullopt;
    }
    return high * 16 + low;
}

}  // namespace

std::string get_chip_name(chip_id id) {
    // Linear scan in which the first entry with the id wins.
    for (const auto& entry : chip_name_table) {
        if (entry.id == id) {
            return std::string(entry.name);
        }
    }
    return std::string(unknown_name);
}

std::string get_channel_kind_name(chip_id id, bool specific) {
    for (const auto& entry : chip_kind_table) {
        // The first entry whose inclusive range holds the id and whose rule fits the flag wins, so
        // table order settles overlapping entries.
        if (id < entry.first || id > entry.last || !rule_applies(entry.rule, specific)) {
            continue;
        }
        // A display_name entry returns the chip's name through get_chip_name instead of its kind
        // string.
        return entry.rule == kind_rule::display_name ? get_chip_name(id) : std::string(entry.kind);
    }
    return std::string(unknown_name);
}

std::string get_thermocouple_letter(std::uint8_t type) { return std::string(find_thermocouple(type).letter); }

std::string get_thermocouple_color_iec(std::uint8_t type) { return std::string(find_thermocouple(type).iec_color); }

std::string get_thermocouple_color_ansi(std::uint8_t type) {
    return std::string(find_thermocouple(type).ansi_color);
}

std::string get_contrast_color(const std::string& color) {
    const std::string light_text = "#ffffff";
    const std::string dark_text = "#000000";
    if (color.size() != 7 || color[0] != '#') {
        return dark_text;
    }
    const auto r = color_channel(color, 1);
    const auto g = color_channel(color, 3);
    const auto b = color_channel(color, 5);
    if (!r || !g || !b) {
        return dark_text;
    }
    // Example: "#808080" gives 0.299 · 128 + 0.587 · 128 + 0.114 · 128 = 128 and dark text;
    // "#7f7f7f" gives 127 and light text.
    const double luminance = std::round(0.299 * *r + 0.587 * *g + 0.114 * *b);
    return luminance < 128.0 ? light_text : dark_text;
}

}  // namespace morvex::protocol
