/*
 * Lists the unit each chip id reports in, as inclusive id ranges grouped by unit rather than
 * sorted by id. A single id is a range whose first and last are equal. No id appears in two
 * ranges, and the largest id covered is last_chip_with_unit.
 */
#pragma once

// The unit in which each chip id reports, as ranges of ids. Ids 0 to 265 in no range, and
// every id above, report in the invalid unit.

#include <array>

#include "morvex/protocol/definitions/chip.hpp"
#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol {

// One inclusive run of chip ids that share a unit; every row has first no greater than last.
struct chip_unit_range {
    chip_id first;
    chip_id last;
    // The unit reported by every id from first to last.
    unit default_unit;
};

// The highest id in any row, held by the 264–265 celsius range; no row covers an id above it.
inline constexpr chip_id last_chip_with_unit = 265;

// Because rows are grouped by unit, neighbouring ids can sit far apart. For example, id 18 falls
// in 17–20 and reports celsius, while ids 2, 30 and 31 lie in no row.
inline constexpr std::array chip_unit_table{
    chip_unit_range{5, 6, unit::raw},
    chip_unit_range{9, 14, unit::raw},
    chip_unit_range{0, 1, unit::celsius},
    chip_unit_range{3, 3, unit::celsius},
    chip_unit_range{7, 7, unit::celsius},
    chip_unit_range{15, 15, unit::celsius},
    chip_unit_range{17, 20, unit::celsius},
    chip_unit_range{22, 22, unit::celsius},
    chip_unit_range{24, 24, unit::celsius},
    chip_unit_range{27, 29, unit::celsius},
    chip_unit_range{32, 40, unit::celsius},
    chip_unit_range{52, 63, unit::celsius},
    chip_unit_range{72, 72, unit::celsius},
    chip_unit_range{128, 133, unit::celsius},
    chip_unit_range{176, 176, unit::celsius},
    chip_unit_range{178, 178, unit::celsius},
    chip_unit_range{184, 184, unit::celsius},
    chip_unit_range{189, 189, unit::celsius},
    chip_unit_range{191, 191, unit::celsius},
    chip_unit_range{256, 258, unit::celsius},
    chip_unit_range{264, 265, unit::celsius},
    chip_unit_range{4, 4, unit::relative_humidity},
    chip_unit_range{8, 8, unit::relative_humidity},
    chip_unit_range{23, 23, unit::relative_humidity},
    chip_unit_range{25, 26, unit::relative_humidity},
    chip_unit_range{73, 73, unit::relative_humidity},
    chip_unit_range{177, 177, unit::relative_humidity},
    chip_unit_range{179, 179, unit::relative_humidity},
    chip_unit_range{188, 188, unit::relative_humidity},
    chip_unit_range{261, 261, unit::relative_humidity},
    chip_unit_range{21, 21, unit::pascal},
    chip_unit_range{190, 190, unit::pascal},
    chip_unit_range{144, 144, unit::kilopascal},
    chip_unit_range{147, 148, unit::kilopascal},
    chip_unit_range{149, 149, unit::psi},
    chip_unit_range{90, 91, unit::percent},
    chip_unit_range{106, 107, unit::percent},
    chip_unit_range{64, 64, unit::ppm},
    chip_unit_range{66, 66, unit::ppm},
    chip_unit_range{71, 71, unit::ppm},
    chip_unit_range{74, 74, unit::ppm},
    chip_unit_range{65, 65, unit::ppb},
    chip_unit_range{80, 83, unit::microgram_per_cubic_metre},
    chip_unit_range{84, 88, unit::number_per_cubic_centimetre},
    chip_unit_range{48, 49, unit::volt},
    chip_unit_range{145, 146, unit::volt},
    chip_unit_range{51, 51, unit::ampere},
    chip_unit_range{50, 50, unit::watt},
    chip_unit_range{41, 41, unit::lux},
    chip_unit_range{46, 46, unit::lux},
    chip_unit_range{259, 260, unit::lux},
    chip_unit_range{42, 43, unit::microwatt_per_square_centimetre},
    chip_unit_range{16, 16, unit::metre_per_second},
    chip_unit_range{160, 160, unit::hertz},
    chip_unit_range{262, 262, unit::metre},
    chip_unit_range{89, 89, unit::micrometre},
    chip_unit_range{44, 45, unit::arbitrary},
    chip_unit_range{47, 47, unit::arbitrary},
    chip_unit_range{67, 70, unit::arbitrary},
    chip_unit_range{108, 110, unit::arbitrary},
    chip_unit_range{263, 263, unit::hex_color},
};

}  // namespace morvex::protocol
