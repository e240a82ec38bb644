/*
 * Tests get_default_unit, which maps a chip id to the unit its readings default to. ids_by_unit
 * gives the expected wire code for ids 0 through 265 as inclusive ranges. One test expands these
 * ranges, checks that each id appears once and none is missing, then compares every id up to
 * 0xFFFF, where ids past 265 must give 0xFE. A second test samples ids against unit enum values,
 * including the edges of the table.
 */
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/unit/unit.hpp"

namespace {

using namespace morvex::protocol;

// Both ends are included, so {5, 6} covers ids 5 and 6, and {3, 3} covers 3 alone.
struct id_range {
    int first;
    int last;
};

// The chip ids of each default unit, written out here to check the table against.
const std::map<int, std::vector<id_range>> ids_by_unit{
    {0x00, {{5, 6}, {9, 14}}},
    {0x01, {{0, 1}, {3, 3}, {7, 7}, {15, 15}, {17, 20}, {22, 22}, {24, 24}, {27, 29}, {32, 40}, {52, 63},
            {72, 72}, {128, 133}, {176, 176}, {178, 178}, {184, 184}, {189, 189}, {191, 191}, {256, 258},
            {264, 265}}},
    {0x04, {{4, 4}, {8, 8}, {23, 23}, {25, 26}, {73, 73}, {177, 177}, {179, 179}, {188, 188}, {261, 261}}},
    {0x09, {{21, 21}, {190, 190}}},
    {0x10, {{144, 144}, {147, 148}}},
    {0x16, {{149, 149}}},
    {0x19, {{90, 91}, {106, 107}}},
    {0x1A, {{64, 64}, {66, 66}, {71, 71}, {74, 74}}},
    {0x1B, {{65, 65}}},
    {0x1C, {{80, 83}}},
    {0x1D, {{84, 88}}},
    {0x20, {{48, 49}, {145, 146}}},
    {0x25, {{51, 51}}},
    {0x2A, {{50, 50}}},
    {0x30, {{41, 41}, {46, 46}, {259, 260}}},
    {0x31, {{42, 43}}},
    {0x40, {{16, 16}}},
    {0x51, {{160, 160}}},
    {0x60, {{262, 262}}},
    {0x64, {{89, 89}}},
    {0x70, {{44, 45}, {47, 47}, {67, 70}, {108, 110}}},
    {0x90, {{263, 263}}},
    {0xFE, {{2, 2}, {30, 31}, {75, 79}, {92, 105}, {111, 127}, {134, 143}, {150, 159}, {161, 175}, {180, 183},
            {185, 187}, {192, 255}}},
};

TEST(default_unit, every_chip_id_once) {
    std::map<int, int> expected;
    std::map<int, int> counts;
    for (const auto& [code, ranges] : ids_by_unit) {
        for (const auto& range : ranges) {
            for (int id = range.first; id <= range.last; ++id) {
                // emplace returns false in .second when the id is already a key, which catches an
                // id listed under two units.
                EXPECT_TRUE(expected.emplace(id, code).second) << "listed twice: " << id;
                ++counts[code];
            }
        }
    }
    // Duplicates are caught above. A gap below 266 makes expected.at throw in the loop below, so a
    // test that passes means each id from 0 to 265 is present exactly once.
    ASSERT_EQ(expected.size(), 266u);
    for (int id = 0; id <= 0xFFFF; ++id) {
        // Ids past the written table must give the code of unit::invalid.
        const int code = id <= 265 ? expected.at(id) : 0xFE;
        EXPECT_EQ(unit_code_of(get_default_unit(static_cast<chip_id>(id))), code) << id;
    }
    // These counts cross-check the range arithmetic. For 0x04 the ranges give 1+1+1+2+1+1+1+1+1 =
    // 10.
    EXPECT_EQ(counts[0xFE], 145);
    EXPECT_EQ(counts[0x01], 52);
    EXPECT_EQ(counts[0x04], 10);
}

TEST(default_unit, spread_of_entries) {
    // 265 is the last listed id and 266 the first past it. 2 is listed under 0xFE and so gives
    // invalid, and 65535 is the top of the loop above.
    const std::pair<chip_id, unit> cases[] = {
        {265, unit::celsius},   {266, unit::invalid},   {263, unit::hex_color}, {2, unit::invalid},
        {16, unit::metre_per_second}, {128, unit::celsius}, {90, unit::percent}, {107, unit::percent},
        {64, unit::ppm},        {149, unit::psi},       {21, unit::pascal},     {262, unit::metre},
        {89, unit::micrometre}, {160, unit::hertz},     {47, unit::arbitrary},  {42, unit::microwatt_per_square_centimetre},
        {65535, unit::invalid},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(get_default_unit(id), expected) << id;
    }
}

}  // namespace
