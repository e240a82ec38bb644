/*
 * Tests parse_unit, which turns a unit name into a unit, accepting only names of the category
 * passed, or names of any category when that category is 0 (unknown). Each parameterised row gives
 * a category number, a name and the expected wire code. cat and u from unit_codes.hpp build the
 * enums from numbers, and unit_code_of turns the result back so that failures print numbers. One
 * suite lists every accepted spelling and one covers the rules. The plain tests cover empty names,
 * embedded NUL bytes, the round trip of every symbol, the two mu characters, and one name per
 * category.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/unit/unit.hpp"
#include "unit/unit_codes.hpp"

namespace {

using namespace morvex::protocol;

using morvex::testing::unit_codes::cat;
using morvex::testing::unit_codes::u;

struct parse_case {
    // Kept as an int so that values past the last category, such as 11 and 255, can be tried.
    int category;
    const char* name;
    int code;
};

// Makes failures show the category and the name instead of the raw bytes of the struct.
void PrintTo(const parse_case& c, std::ostream* os) { *os << c.category << " \"" << c.name << "\""; }

class parse_unit_cases : public ::testing::TestWithParam<parse_case> {};

TEST_P(parse_unit_cases, gives_the_unit) {
    // The rows show these rules. ASCII letters are lowered except in frequency names, which match
    // only their listed spellings, so "Hertz" fails while "MHz" and "mhz" give different units.
    // Non-ASCII letters are never folded, so a capital Greek mu fails. A shared name resolves by
    // category: "%" gives 0x19 under 0 and 8, 0x04 under 9, and 0xFE under 1. The whole text must
    // match exactly, with no trimming. "default" gives 0xFF under categories 0 to 10 but not under
    // 11.
    EXPECT_EQ(unit_code_of(parse_unit(cat(GetParam().category), GetParam().name)), GetParam().code);
}

// Every accepted name, in any category and in its own.
INSTANTIATE_TEST_SUITE_P(
    accepted_names, parse_unit_cases,
    ::testing::Values(
        parse_case{0, "raw", 0x00}, parse_case{0, "(raw)", 0x00}, parse_case{0, "celsius", 0x01},
        parse_case{1, "c", 0x01}, parse_case{0, "°c", 0x01}, parse_case{0, "fahrenheit", 0x02},
        parse_case{1, "f", 0x02}, parse_case{1, "°f", 0x02}, parse_case{0, "kelvin", 0x03}, parse_case{1, "k", 0x03},
        parse_case{9, "%", 0x04}, parse_case{0, "rh", 0x04}, parse_case{9, "%rh", 0x04},
        parse_case{0, "relative humidity", 0x04}, parse_case{2, "pa", 0x09}, parse_case{0, "pascal", 0x09},
        parse_case{2, "kpa", 0x10}, parse_case{0, "kilopascal", 0x10}, parse_case{2, "hpa", 0x11},
        parse_case{0, "hectopascal", 0x11}, parse_case{0, "bar", 0x12}, parse_case{2, "at", 0x13},
        parse_case{0, "atm", 0x14}, parse_case{2, "atmosphere", 0x14}, parse_case{0, "torr", 0x15},
        parse_case{0, "psi", 0x16}, parse_case{2, "inhg", 0x17}, parse_case{0, "in hg", 0x17},
        parse_case{0, "%", 0x19}, parse_case{8, "%", 0x19}, parse_case{8, "percent", 0x19},
        parse_case{0, "ppm", 0x1A}, parse_case{8, "ppb", 0x1B}, parse_case{0, "μg/m³", 0x1C},
        parse_case{8, "ug/m^3", 0x1C}, parse_case{0, "#/cm³", 0x1D}, parse_case{8, "#/cm^3", 0x1D},
        parse_case{0, "v", 0x20}, parse_case{4, "volt", 0x20}, parse_case{4, "volts", 0x20},
        parse_case{4, "mv", 0x23}, parse_case{0, "millivolt", 0x23}, parse_case{0, "millivolts", 0x23},
        parse_case{0, "a", 0x25}, parse_case{5, "amp", 0x25}, parse_case{5, "amps", 0x25},
        parse_case{5, "ma", 0x28}, parse_case{0, "milliamp", 0x28}, parse_case{0, "milliamps", 0x28},
        parse_case{6, "kw", 0x29}, parse_case{0, "kilowatt", 0x29}, parse_case{0, "kilowatts", 0x29},
        parse_case{0, "w", 0x2A}, parse_case{6, "watt", 0x2A}, parse_case{6, "watts", 0x2A},
        parse_case{6, "mw", 0x2D}, parse_case{0, "milliwatt", 0x2D}, parse_case{6, "milliwatts", 0x2D},
        parse_case{10, "lx", 0x30}, parse_case{0, "lux", 0x30}, parse_case{0, "μw/cm²", 0x31},
        parse_case{10, "uw/cm^2", 0x31}, parse_case{10, "uw/cm2", 0x31}, parse_case{0, "m/sec", 0x40},
        parse_case{0, "meter/sec", 0x40}, parse_case{0, "meters/sec", 0x40}, parse_case{0, "mHz", 0x50},
        parse_case{3, "mhz", 0x50}, parse_case{3, "mHZ", 0x50}, parse_case{3, "mhZ", 0x50},
        parse_case{3, "millihz", 0x50}, parse_case{3, "MILLIHZ", 0x50}, parse_case{0, "Hz", 0x51},
        parse_case{3, "hz", 0x51}, parse_case{3, "HZ", 0x51}, parse_case{3, "hZ", 0x51}, parse_case{3, "hertz", 0x51},
        parse_case{3, "HERTZ", 0x51}, parse_case{0, "kHz", 0x52}, parse_case{3, "khz", 0x52},
        parse_case{3, "KHZ", 0x52}, parse_case{3, "kHZ", 0x52}, parse_case{3, "Khz", 0x52},
        parse_case{3, "kilohertz", 0x52}, parse_case{3, "KILOHERTZ", 0x52}, parse_case{0, "MHz", 0x53},
        parse_case{3, "MHZ", 0x53}, parse_case{3, "Mhz", 0x53}, parse_case{3, "megahertz", 0x53},
        parse_case{3, "MEGAHERTZ", 0x53}, parse_case{3, "Rpm", 0x55}, parse_case{0, "rpm", 0x55},
        parse_case{3, "RPM", 0x55}, parse_case{3, "rPM", 0x55}, parse_case{3, "RpM", 0x55},
        parse_case{0, "m", 0x60}, parse_case{7, "meter", 0x60}, parse_case{7, "meters", 0x60},
        parse_case{7, "dm", 0x61}, parse_case{0, "decimeter", 0x61}, parse_case{0, "decimeters", 0x61},
        parse_case{7, "cm", 0x62}, parse_case{7, "centimeter", 0x62}, parse_case{0, "centimeters", 0x62},
        parse_case{7, "mm", 0x63}, parse_case{0, "millimeter", 0x63}, parse_case{7, "millimeters", 0x63},
        parse_case{7, "μm", 0x64}, parse_case{0, "um", 0x64}, parse_case{7, "micrometer", 0x64},
        parse_case{0, "micrometers", 0x64}, parse_case{7, "mil", 0x69}, parse_case{0, "in", 0x6A},
        parse_case{7, "inch", 0x6A}, parse_case{7, "inches", 0x6A}, parse_case{0, "ft", 0x6B},
        parse_case{7, "feet", 0x6B}, parse_case{7, "foot", 0x6B}, parse_case{7, "yd", 0x6C},
        parse_case{0, "yard", 0x6C}, parse_case{7, "yards", 0x6C}, parse_case{0, "arb.unit", 0x70},
        parse_case{0, "arbitrary", 0x70}, parse_case{0, "hexcolor", 0x90}, parse_case{0, "hex", 0x90}));

// Case rules, block order, sensor_default and refusals.
INSTANTIATE_TEST_SUITE_P(
    rules, parse_unit_cases,
    ::testing::Values(
        // ASCII letters are lowered everywhere but in frequency names.
        parse_case{2, "KPA", 0x10}, parse_case{0, "°C", 0x01}, parse_case{0, "CELSIUS", 0x01},
        parse_case{0, "MV", 0x23}, parse_case{0, "%RH", 0x04}, parse_case{0, "Μg/m³", 0xFE},
        parse_case{0, "μG/M³", 0x1C}, parse_case{0, "PSI", 0x16}, parse_case{7, "Feet", 0x6B},
        // Frequency names only in the listed spellings.
        parse_case{0, "mhz", 0x50}, parse_case{0, "MHz", 0x53}, parse_case{3, "Hertz", 0xFE},
        parse_case{0, "Hertz", 0xFE}, parse_case{3, "MhZ", 0xFE}, parse_case{3, "kHz ", 0xFE},
        parse_case{3, "KHz", 0xFE}, parse_case{3, "rpM", 0xFE}, parse_case{3, "Megahertz", 0xFE},
        // Block order decides the shared and one-letter names.
        parse_case{0, "%", 0x19}, parse_case{9, "%", 0x04}, parse_case{8, "%", 0x19}, parse_case{1, "%", 0xFE},
        parse_case{0, "c", 0x01}, parse_case{0, "f", 0x02}, parse_case{0, "k", 0x03}, parse_case{0, "K", 0x03},
        parse_case{0, "A", 0x25}, parse_case{0, "V", 0x20}, parse_case{0, "W", 0x2A}, parse_case{0, "M", 0x60},
        // Names in another category than the one asked for.
        parse_case{1, "kpa", 0xFE}, parse_case{2, "celsius", 0xFE}, parse_case{3, "ppm", 0xFE},
        parse_case{7, "hex", 0xFE}, parse_case{7, "raw", 0xFE}, parse_case{10, "m/sec", 0xFE},
        parse_case{1, "hz", 0xFE}, parse_case{4, "m", 0xFE},
        // Keep the sensor's default, in every category, any case.
        parse_case{0, "sensor_default", 0xFF}, parse_case{0, "default", 0xFF}, parse_case{5, "SENSOR_DEFAULT", 0xFF},
        parse_case{3, "Default", 0xFF}, parse_case{9, "default", 0xFF}, parse_case{10, "sensor_default", 0xFF},
        parse_case{11, "default", 0xFE}, parse_case{255, "celsius", 0xFE},
        // Exact whole-text comparison: no trimming, no prefixes.
        parse_case{0, " celsius", 0xFE}, parse_case{0, "celsius ", 0xFE}, parse_case{0, "cels", 0xFE},
        parse_case{0, "celsiuss", 0xFE}, parse_case{0, "degC", 0xFE}, parse_case{0, "degF", 0xFE},
        parse_case{0, "?", 0xFE}, parse_case{0, "inHg ", 0xFE}, parse_case{0, "µm", 0xFE},
        parse_case{7, "µm", 0xFE}));

TEST(parse_unit, empty_name_is_invalid_in_every_category) {
    // Covers all 256 category values, including 11 to 255, which name no category.
    for (int category = 0; category <= 255; ++category) {
        EXPECT_EQ(parse_unit(cat(category), ""), unit::invalid) << category;
    }
}

TEST(parse_unit, nul_byte_inside_a_name_does_not_match) {
    // The explicit lengths keep the NUL byte, so the name is compared over its full length: "c"
    // followed by NUL must not match "c".
    EXPECT_EQ(parse_unit(unit_category::unknown, std::string("c\0", 2)), unit::invalid);
    EXPECT_EQ(parse_unit(unit_category::unknown, std::string("\0", 1)), unit::invalid);
}

TEST(parse_unit, every_symbol_reads_back) {
    int symbols = 0;
    // Going through u on every byte includes sensor_default and invalid. Both give "?" and are
    // skipped, like every code outside the table.
    for (int code = 0; code <= 0xFF; ++code) {
        const auto symbol = get_unit_symbol(u(code), false, false);
        if (symbol == "?") {
            continue;
        }
        ++symbols;
        // Each symbol must parse back both with no category given and within its own category.
        EXPECT_EQ(parse_unit(unit_category::unknown, symbol), u(code)) << symbol;
        EXPECT_EQ(parse_unit(get_category(u(code)), symbol), u(code)) << symbol;
    }
    // Matches the 44 entries of the unit table listed in unit_test.cpp.
    EXPECT_EQ(symbols, 44);
}

TEST(parse_unit, micro_sign_is_not_the_greek_mu) {
    // Only the two-byte form that the symbol table uses for micrometre is accepted. The form this
    // test names the micro sign fails, both alone and inside the concentration symbol.
    EXPECT_EQ(parse_unit(unit_category::unknown, "\xC2\xB5m"), unit::invalid);
    EXPECT_EQ(parse_unit(unit_category::unknown, "\xC2\xB5g/m\xC2\xB3"), unit::invalid);
    EXPECT_EQ(parse_unit(unit_category::unknown, "\xCE\xBCm"), unit::micrometre);
}

TEST(parse_unit, configured_defaults_by_category) {
    const std::vector<std::string> names{"celsius", "hpa",  "hz",   "mv",      "ma",
                                         "watt",    "feet", "ppm",  "default", "lux"};
    const std::vector<int> expected{0x01, 0x11, 0x51, 0x23, 0x28, 0x2A, 0x6B, 0x1A, 0xFF, 0x30};
    for (int category = 1; category <= 10; ++category) {
        // The index is category - 1, so "hpa" is parsed under category 2 and "default" under 9,
        // which gives 0xFF, the code of sensor_default.
        EXPECT_EQ(unit_code_of(parse_unit(cat(category), names[category - 1])), expected[category - 1]) << category;
    }
}

}  // namespace
