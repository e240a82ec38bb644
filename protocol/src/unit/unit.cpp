/*
 * Answers lookups against the unit tables: a chip's default unit, a unit's category and display
 * symbol, a category's name and its listed unit, and a unit parsed from a name. Parsing walks the
 * categories in parse_order and compares names in lower case, except in the frequency category. It
 * falls back to sensor_default or invalid.
 */
#include "morvex/protocol/unit/unit.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/string/strings.hpp"

#include "unit/unit_lookup.hpp"

namespace morvex::protocol {

namespace {

constexpr std::string_view no_symbol = "?";

bool has_name(const unit_entry& entry, const std::string& name) {
    for (const auto& candidate : entry.names) {
        // Empty names in an entry are skipped and never match.
        if (!candidate.empty() && candidate == name) {
            return true;
        }
    }
    return false;
}

bool is_sensor_default_name(const std::string& lower) {
    for (const auto& candidate : sensor_default_names) {
        if (candidate == lower) {
            return true;
        }
    }
    return false;
}

// The unit of `category` named by `name` (frequency) or `lower` (every other category),
// sensor_default for its names, or invalid when nothing in the category matches.
unit parse_in_category(unit_category category, const std::string& name, const std::string& lower) {
    // Frequency compares the name as given, so frequency names that differ only in letter case
    // stay distinct.
    const std::string& compared = category == unit_category::frequency ? name : lower;
    for (const auto& entry : unit_table) {
        if (entry.category == category && has_name(entry, compared)) {
            return entry.code;
        }
    }
    // A sensor-default name is tested only after the category's units miss, and it ends
    // parse_unit's search at the first block tried.
    return is_sensor_default_name(lower) ? unit::sensor_default : unit::invalid;
}

}  // namespace

unit get_default_unit(chip_id id) {
    // Ids at or past the end of chip_units give invalid.
    return id < detail::chip_units.size() ? detail::chip_units[id] : unit::invalid;
}

unit_category get_category(unit u) {
    const auto code = unit_code_of(u);
    if (code < detail::first_categorised_code || code > detail::last_categorised_code) {
        return unit_category::unknown;
    }
    // The category of code c is stored at index c - 1.
    return detail::unit_categories[code - 1];
}

std::string get_category_name(unit_category category) {
    const auto index = static_cast<std::size_t>(category);
    return index < category_names.size() ? std::string(category_names[index]) : "invalid_category";
}

std::string get_unit_symbol(unit u, bool ascii, bool short_form) {
    const int row = detail::unit_rows[unit_code_of(u)];
    if (row == detail::no_row || unit_table[row].symbol.empty()) {
        return std::string(no_symbol);
    }
    const auto& entry = unit_table[row];
    // Short forms come first, matched to the ascii flag, then the ascii form, then the full
    // symbol, and each empty form is skipped; e.g. ascii and short with no short ascii form fall
    // to the ascii form.
    if (short_form && ascii && !entry.short_ascii.empty()) {
        return std::string(entry.short_ascii);
    }
    if (short_form && !ascii && !entry.short_unicode.empty()) {
        return std::string(entry.short_unicode);
    }
    if (ascii && !entry.ascii.empty()) {
        return std::string(entry.ascii);
    }
    return std::string(entry.symbol);
}

unit parse_unit(unit_category category, const std::string& name) {
    if (name.empty()) {
        return unit::invalid;
    }
    const std::string lower = common::to_lower(name);
    // With an unknown category every block is tried in parse_order and the first hit wins;
    // otherwise only the matching block is tried.
    for (const auto block : parse_order) {
        if (category != unit_category::unknown && category != block) {
            continue;
        }
        const unit found = parse_in_category(block, name, lower);
        if (found != unit::invalid) {
            return found;
        }
    }
    // Units whose own category is unknown can be reached only when no category was given, and they
    // match on the lower-cased name.
    if (category == unit_category::unknown) {
        for (const auto& entry : unit_table) {
            if (entry.category == unit_category::unknown && has_name(entry, lower)) {
                return entry.code;
            }
        }
    }
    return unit::invalid;
}

nlohmann::json unit_to_json(unit u) { return nlohmann::json(get_unit_symbol(u, false, false)); }

unit get_category_unit(unit_category category) {
    const auto index = static_cast<std::size_t>(category);
    // category_units starts at category index 1, so index 0 and indexes past its end give invalid.
    if (index < 1 || index > category_units.size()) {
        return unit::invalid;
    }
    return category_units[index - 1];
}

}  // namespace morvex::protocol
