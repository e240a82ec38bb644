/*
 * Tests convert_decimals, which takes a source unit, a target unit and a count of decimals, writes
 * the decimals the converted value should carry into an out parameter, and returns false when it
 * refuses. One test samples table rows. One derives the expected shift from the relative size of
 * units that differ by a power of ten. One checks that refusals leave the out value alone and log
 * at most one warning. One sweeps all 256 by 256 unit codes to find which pairs in a shared
 * category must convert.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/unit/unit.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;

// Written into out before every call. A refused call must leave it as it is, so a value still at
// -99 shows that convert_decimals never wrote out.
constexpr int untouched_decimals = -99;

// One row: converting a value with `decimals` decimals from source to target should give
// `expected` decimals.
struct decimal_case {
    unit source;
    unit target;
    int decimals;
    int expected;
};

TEST(convert_decimals, spread_of_table_entries) {
    // The result is not symmetric and can be negative: pascal to inch_of_mercury with 2 gives 5,
    // but the reverse gives -2. For the power-of-ten rows it equals decimals plus log10 of target
    // size over source size. Pascal to kilopascal is 2 + 3 = 5, and volt to millivolt is 3 - 3 =
    // 0. Pairs of a unit with itself keep the count.
    const decimal_case cases[] = {
        {unit::pascal, unit::kilopascal, 2, 5},
        {unit::inch_of_mercury, unit::pascal, 2, -2},
        {unit::pascal, unit::inch_of_mercury, 2, 5},
        {unit::inch_of_mercury, unit::psi, 1, 1},
        {unit::psi, unit::inch_of_mercury, 1, 0},
        {unit::inch_of_mercury, unit::kilopascal, 1, 0},
        {unit::torr, unit::psi, 0, 2},
        {unit::standard_atmosphere, unit::torr, 4, 1},
        {unit::technical_atmosphere, unit::bar, 3, 3},
        {unit::celsius, unit::fahrenheit, 1, 1},
        {unit::kelvin, unit::celsius, 2, 2},
        {unit::rpm, unit::megahertz, 0, 8},
        {unit::hertz, unit::rpm, 3, 1},
        {unit::volt, unit::millivolt, 3, 0},
        {unit::millivolt, unit::volt, 0, 3},
        {unit::ampere, unit::milliampere, 3, 0},
        {unit::milliwatt, unit::kilowatt, 0, 6},
        {unit::mil, unit::yard, 0, 4},
        {unit::inch, unit::mil, 3, 0},
        {unit::foot, unit::micrometre, 6, 0},
        {unit::yard, unit::mil, 5, 0},
        {unit::micrometre, unit::inch, 0, 4},
        {unit::percent, unit::ppb, 7, 0},
        {unit::ppb, unit::percent, 0, 7},
        {unit::raw, unit::raw, 1, 1},
        {unit::hex_color, unit::hex_color, 0, 0},
        {unit::lux, unit::lux, 2, 2},
        {unit::relative_humidity, unit::relative_humidity, 1, 1},
    };
    for (const auto& c : cases) {
        int out = untouched_decimals;
        // ASSERT stops at the first refused pair, because the EXPECT_EQ below would otherwise
        // compare against the sentinel. The streamed symbols name the failing pair.
        ASSERT_TRUE(convert_decimals(c.source, c.target, c.decimals, out))
            << get_unit_symbol(c.source, false, false) << " -> " << get_unit_symbol(c.target, false, false);
        EXPECT_EQ(out, c.expected) << get_unit_symbol(c.source, false, false) << " -> "
                                   << get_unit_symbol(c.target, false, false);
    }
}

// A unit and its size on one scale shared within its group. Only ratios inside a group are used,
// so sizes in different groups need not agree.
struct sized_unit {
    unit code;
    double size;
};

// Between units that differ by a power of ten, the shift is that power.
TEST(convert_decimals, decimal_prefixes_shift_by_their_power_of_ten) {
    // Each group holds only units of one category that differ by powers of ten. The percent group
    // has no member of size 1, which is fine because only ratios matter.
    const std::vector<std::vector<sized_unit>> groups{
        {{unit::pascal, 1}, {unit::kilopascal, 1e3}, {unit::hectopascal, 1e2}, {unit::bar, 1e5}},
        {{unit::millihertz, 1e-3}, {unit::hertz, 1}, {unit::kilohertz, 1e3}, {unit::megahertz, 1e6}},
        {{unit::volt, 1}, {unit::millivolt, 1e-3}},
        {{unit::ampere, 1}, {unit::milliampere, 1e-3}},
        {{unit::kilowatt, 1e3}, {unit::watt, 1}, {unit::milliwatt, 1e-3}},
        {{unit::metre, 1}, {unit::decimetre, 1e-1}, {unit::centimetre, 1e-2}, {unit::millimetre, 1e-3},
         {unit::micrometre, 1e-6}},
        {{unit::percent, 1e-2}, {unit::ppm, 1e-6}, {unit::ppb, 1e-9}},
    };
    for (const auto& group : groups) {
        for (const auto& from : group) {
            // Every ordered pair is tried, including a unit with itself, whose ratio of 1 must
            // give a shift of 0.
            for (const auto& to : group) {
                int out = untouched_decimals;
                // Zero decimals are passed, so out is the shift alone.
                ASSERT_TRUE(convert_decimals(from.code, to.code, 0, out));
                // lround absorbs floating error in log10 of ratios such as 1e-3 / 1. Millihertz to
                // megahertz gives log10(1e6 / 1e-3) = 9.
                EXPECT_EQ(out, std::lround(std::log10(to.size / from.size)))
                    << get_unit_symbol(from.code, false, false) << " -> " << get_unit_symbol(to.code, false, false);
            }
        }
    }
}

TEST(convert_decimals, refusals) {
    // A pair that must be refused, with the message text expected after the log prefix.
    struct refusal_case {
        unit source;
        unit target;
        const char* warning;  // empty: refused silently
    };
    // There are three kinds of rows. A raw source or a sensor_default target gives an
    // unknown-category warning. Two categories that differ give a warning naming both. The last
    // five pairs share a category (light_intensity or concentration) yet are refused with no log
    // line.
    const refusal_case cases[] = {
        {unit::raw, unit::celsius, "unknown source category"},
        {unit::raw, unit::arbitrary, "unknown source category"},
        {unit::celsius, unit::sensor_default, "unknown target category"},
        {unit::celsius, unit::pascal, "source category(temperature) is not matching the target category(pressure)"},
        {unit::lux, unit::ppm, "source category(light_intensity) is not matching the target category(concentration)"},
        {unit::lux, unit::microwatt_per_square_centimetre, ""},
        {unit::microwatt_per_square_centimetre, unit::lux, ""},
        {unit::microgram_per_cubic_metre, unit::ppm, ""},
        {unit::ppm, unit::number_per_cubic_centimetre, ""},
        {unit::microgram_per_cubic_metre, unit::number_per_cubic_centimetre, ""},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so only the lines from this call are counted.
        morvex::testing::log_capture capture;
        int out = untouched_decimals;
        EXPECT_FALSE(convert_decimals(c.source, c.target, 1, out)) << c.warning;
        EXPECT_EQ(out, untouched_decimals);
        if (std::string(c.warning).empty()) {
            EXPECT_TRUE(capture.lines().empty());
        } else {
            ASSERT_EQ(capture.lines().size(), 1u) << c.warning;
            // rfind at position 0 returns 0 only when the line begins with the prefix, so this
            // checks the level tag without searching the rest of the line.
            EXPECT_EQ(capture.lines()[0].rfind("[warning] ", 0), 0u);
            // The message text follows a "[MSG] " marker somewhere in the same line.
            EXPECT_TRUE(capture.contains(std::string("[MSG] ") + c.warning)) << capture.lines()[0];
        }
    }
}

// Covers all 65,536 code pairs. Codes outside the table have category unknown and are skipped.
// Light_intensity is skipped because its pairs are refused silently in the refusals test.
TEST(convert_decimals, every_pair_within_a_converting_category_has_a_shift) {
    for (int s = 0; s <= 0xFF; ++s) {
        for (int t = 0; t <= 0xFF; ++t) {
            const auto source = unit_from_code(static_cast<std::uint8_t>(s));
            const auto target = unit_from_code(static_cast<std::uint8_t>(t));
            const auto category = get_category(source);
            if (category == unit_category::unknown || category != get_category(target) ||
                category == unit_category::light_intensity) {
                continue;
            }
            // 0x1C and 0x1D are the codes whose symbols are μg/m³ and #/cm³. Any pair touching
            // them converts only from a unit to itself: 0x1C to 0x1A must fail, and 0x1C to 0x1C
            // must succeed. Every other same-category pair must succeed.
            const bool mass_or_number = s == 0x1C || s == 0x1D || t == 0x1C || t == 0x1D;
            int out = untouched_decimals;
            EXPECT_EQ(convert_decimals(source, target, 0, out), s == t || !mass_or_number) << s << " " << t;
        }
    }
}

}  // namespace
