#pragma once

// Constant lookups over the unit and chip tables, one array index each, built at compile time.

#include <array>
#include <cstdint>

#include "unit/chip_unit_table.hpp"
#include "unit/unit_table.hpp"

namespace morvex::protocol::detail {

inline constexpr int no_row = -1;

// The row of each code in the unit table, or no_row.
inline constexpr std::array<int, 256> unit_rows = [] {
    std::array<int, 256> rows{};
    rows.fill(no_row);
    for (std::size_t i = 0; i < unit_table.size(); ++i) {
        rows[unit_code_of(unit_table[i].code)] = static_cast<int>(i);
    }
    return rows;
}();

// The category of codes 0x01 to 0x6C, indexed by code minus one; codes outside have none.
inline constexpr std::uint8_t first_categorised_code = 0x01;
inline constexpr std::uint8_t last_categorised_code = 0x6C;
inline constexpr std::array<unit_category, last_categorised_code> unit_categories = [] {
    std::array<unit_category, last_categorised_code> categories{};
    for (std::uint8_t code = first_categorised_code; code <= last_categorised_code; ++code) {
        const int row = unit_rows[code];
        categories[code - 1] = row == no_row ? unit_category::unknown : unit_table[row].category;
    }
    return categories;
}();

// The default unit of chip ids 0 to 265.
inline constexpr std::array<unit, last_chip_with_unit + 1> chip_units = [] {
    std::array<unit, last_chip_with_unit + 1> units{};
    units.fill(unit::invalid);
    for (const auto& range : chip_unit_table) {
        for (int id = range.first; id <= range.last; ++id) {
            units[id] = range.default_unit;
        }
    }
    return units;
}();

}  // namespace morvex::protocol::detail
