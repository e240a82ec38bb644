/*
 * Maps chip ids to kind names through inclusive id ranges, each gated by a rule on the caller's
 * specific flag. get_channel_kind_name scans the array in order and takes the first entry that
 * matches, so overlapping entries are settled by position.
 */
#pragma once

// The kind of measurement of each chip id, as ranges of ids. Ids in no range are unknown.

#include <array>
#include <string_view>

#include "morvex/protocol/definitions/chip.hpp"

namespace morvex::protocol {

// rule_applies treats display_name like always; display_name only changes what is returned.
enum class kind_rule {
    always,       // whatever the flag
    generic,      // only when the caller does not ask for the specific kind
    specific,     // only when the caller asks for the specific kind
    display_name  // the kind is the chip's own display name
};

struct chip_kind_entry {
    // first and last are both inclusive, so a single id is written with first equal to last, as in
    // {7, 7}.
    chip_id first;
    chip_id last;
    // Not read for display_name entries, which is why the 67-70 entry leaves it empty.
    std::string_view kind;
    // The default lets most entries omit the rule.
    kind_rule rule = kind_rule::always;
};

// Traced examples: id 256 without the flag matches the generic "Temperature" entry; with the flag
// that entry is skipped and "Dew point" matches. Id 264 gives "Temperature" or "Internal dew
// point". Id 262 gives "Length" without the flag and "Height" with it. Ids 30, 31, 44, 45 and 54
// match no entry and give unknown.
inline constexpr std::array chip_kind_table{
    chip_kind_entry{0, 3, "Temperature"},
    chip_kind_entry{7, 7, "Temperature"},
    chip_kind_entry{15, 15, "Temperature"},
    chip_kind_entry{17, 20, "Temperature"},
    chip_kind_entry{22, 22, "Temperature"},
    chip_kind_entry{24, 24, "Temperature"},
    chip_kind_entry{27, 29, "Temperature"},
    chip_kind_entry{32, 40, "Temperature"},
    chip_kind_entry{52, 53, "Temperature"},
    chip_kind_entry{55, 63, "Temperature"},
    chip_kind_entry{72, 72, "Temperature"},
    chip_kind_entry{176, 176, "Temperature"},
    chip_kind_entry{178, 178, "Temperature"},
    chip_kind_entry{184, 184, "Temperature"},
    chip_kind_entry{189, 189, "Temperature"},
    chip_kind_entry{191, 191, "Temperature"},
    chip_kind_entry{256, 258, "Temperature", kind_rule::generic},
    chip_kind_entry{264, 265, "Temperature", kind_rule::generic},
    chip_kind_entry{4, 4, "Relative Humidity"},
    chip_kind_entry{8, 8, "Relative Humidity"},
    chip_kind_entry{23, 23, "Relative Humidity"},
    chip_kind_entry{25, 26, "Relative Humidity"},
    chip_kind_entry{73, 73, "Relative Humidity"},
    chip_kind_entry{177, 177, "Relative Humidity"},
    chip_kind_entry{179, 179, "Relative Humidity"},
    chip_kind_entry{188, 188, "Relative Humidity"},
    chip_kind_entry{261, 261, "Relative Humidity"},
    chip_kind_entry{5, 5, "Visible and IR"},
    chip_kind_entry{11, 11, "Visible and IR"},
    chip_kind_entry{6, 6, "IR"},
    chip_kind_entry{13, 13, "IR"},
    chip_kind_entry{9, 9, "Visible and IR (16x gain)"},
    chip_kind_entry{12, 12, "Visible and IR (16x gain)"},
    chip_kind_entry{10, 10, "IR (16x gain)"},
    chip_kind_entry{14, 14, "IR (16x gain)"},
    chip_kind_entry{16, 16, "Air speed"},
    chip_kind_entry{21, 21, "Pressure"},
    chip_kind_entry{144, 144, "Pressure"},
    chip_kind_entry{147, 149, "Pressure"},
    chip_kind_entry{190, 190, "Pressure"},
    chip_kind_entry{41, 41, "Ambient light"},
    chip_kind_entry{46, 46, "Ambient light"},
    chip_kind_entry{42, 42, "UVA"},
    chip_kind_entry{43, 43, "UVB"},
    chip_kind_entry{47, 47, "White light"},
    chip_kind_entry{48, 49, "Voltage"},
    chip_kind_entry{145, 146, "Voltage"},
    chip_kind_entry{50, 50, "Power"},
    chip_kind_entry{51, 51, "Current"},
    chip_kind_entry{64, 64, "CO2 Gas PPM"},
    chip_kind_entry{71, 71, "CO2 Gas PPM"},
    chip_kind_entry{74, 74, "CO2 Gas PPM"},
    chip_kind_entry{90, 91, "CO2 Gas PPM"},
    chip_kind_entry{65, 65, "Gas PPB"},
    chip_kind_entry{66, 66, "Gas PPM"},
    chip_kind_entry{67, 70, "", kind_rule::display_name},
    chip_kind_entry{80, 88, "Concentration"},
    chip_kind_entry{106, 107, "Concentration"},
    chip_kind_entry{89, 89, "Size"},
    chip_kind_entry{108, 110, "Compensation"},
    chip_kind_entry{128, 133, "Raw ADC output"},
    chip_kind_entry{160, 160, "Frequency"},
    chip_kind_entry{253, 253, "Ticker"},
    chip_kind_entry{254, 254, "Math"},
    chip_kind_entry{255, 255, "N/A"},
    chip_kind_entry{259, 260, "Lux"},
    chip_kind_entry{263, 263, "Hex color"},
    chip_kind_entry{256, 256, "Dew point", kind_rule::specific},
    chip_kind_entry{257, 257, "Humidex", kind_rule::specific},
    chip_kind_entry{258, 258, "Heat index", kind_rule::specific},
    chip_kind_entry{264, 264, "Internal dew point", kind_rule::specific},
    chip_kind_entry{265, 265, "External dew point", kind_rule::specific},
    chip_kind_entry{262, 262, "Height", kind_rule::specific},
    chip_kind_entry{262, 262, "Length", kind_rule::generic},
};

}  // namespace morvex::protocol
