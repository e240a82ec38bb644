/*
 * Tests the unit table: the byte size and wire codes of the unit enum, the category of every code,
 * category names, symbols under each flag combination, the JSON form, and the unit chosen for each
 * category. known_units lists the 44 codes the table knows with their category numbers. Every
 * other code must give category 0 and the symbol "?".
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/protocol/unit/unit.hpp"
#include "unit/unit_codes.hpp"

namespace {

using namespace morvex::protocol;

using morvex::testing::unit_codes::cat;
using morvex::testing::unit_codes::u;

TEST(unit, codes_are_one_signed_byte) {
    // unit is one signed byte. Its negative values map to the high wire codes: -1 is 0xFF, -2 is
    // 0xFE, and -112 is 0x90 (-112 + 256 = 144).
    static_assert(sizeof(unit) == 1);
    EXPECT_EQ(static_cast<int>(unit::sensor_default), -1);
    EXPECT_EQ(static_cast<int>(unit::invalid), -2);
    EXPECT_EQ(static_cast<int>(unit::hex_color), -112);
    EXPECT_EQ(unit_code_of(unit::invalid), 0xFE);
}

// Every unit the table knows, with its category: written out here to check the table.
const std::map<int, int> known_units{
    {0x00, 0}, {0x01, 1}, {0x02, 1}, {0x03, 1}, {0x04, 9},  {0x09, 2},  {0x10, 2},  {0x11, 2},  {0x12, 2},
    {0x13, 2}, {0x14, 2}, {0x15, 2}, {0x16, 2}, {0x17, 2},  {0x19, 8},  {0x1A, 8},  {0x1B, 8},  {0x1C, 8},
    {0x1D, 8}, {0x20, 4}, {0x23, 4}, {0x25, 5}, {0x28, 5},  {0x29, 6},  {0x2A, 6},  {0x2D, 6},  {0x30, 10},
    {0x31, 10}, {0x40, 0}, {0x50, 3}, {0x51, 3}, {0x52, 3}, {0x53, 3},  {0x55, 3},  {0x60, 7},  {0x61, 7},
    {0x62, 7}, {0x63, 7}, {0x64, 7}, {0x69, 7}, {0x6A, 7},  {0x6B, 7},  {0x6C, 7},  {0x70, 0},
};

TEST(unit, category_of_every_code) {
    // Guards against a miscounted literal before it is used as the reference.
    ASSERT_EQ(known_units.size(), 44u);
    for (int code = 0; code <= 0xFF; ++code) {
        const auto found = known_units.find(code);
        // Codes absent from the map, hex_color's 0x90 among them, must have category 0.
        const int expected = found == known_units.end() ? 0 : found->second;
        EXPECT_EQ(get_category(u(code)), cat(expected)) << code;
    }
    EXPECT_EQ(get_category(unit::yard), unit_category::length);
    // 0x6D lies just past yard (0x6C) and must not be taken for a length.
    EXPECT_EQ(get_category(u(0x6D)), unit_category::unknown);
    EXPECT_EQ(get_category(unit::relative_humidity), unit_category::relative_humidity);
}

TEST(unit, category_names) {
    const std::pair<int, const char*> cases[] = {
        {0, "unknown"},       {1, "temperature"},   {2, "pressure"},           {3, "frequency"},
        {4, "voltage"},       {5, "current"},       {6, "power"},              {7, "length"},
        {8, "concentration"}, {9, "relative_humidity"}, {10, "light_intensity"}, {11, "invalid_category"},
        {255, "invalid_category"},
    };
    for (const auto& [category, name] : cases) {
        // 11 and 255 both give "invalid_category", so every value past 10 shares one name.
        EXPECT_EQ(get_category_name(cat(category)), name) << category;
    }
}

TEST(unit, symbols) {
    const std::pair<int, const char*> plain[] = {
        {0x00, "(raw)"}, {0x01, "°C"},    {0x02, "°F"},    {0x03, "K"},      {0x04, "%RH"},    {0x09, "Pa"},
        {0x10, "kPa"},   {0x11, "hPa"},   {0x12, "bar"},   {0x13, "at"},     {0x14, "atm"},    {0x15, "Torr"},
        {0x16, "psi"},   {0x17, "inHg"},  {0x19, "%"},     {0x1A, "ppm"},    {0x1B, "ppb"},    {0x1C, "μg/m³"},
        {0x1D, "#/cm³"}, {0x20, "V"},     {0x23, "mV"},    {0x25, "A"},      {0x28, "mA"},     {0x29, "kW"},
        {0x2A, "W"},     {0x2D, "mW"},    {0x30, "lx"},    {0x31, "μW/cm²"}, {0x40, "m/sec"},  {0x50, "mHz"},
        {0x51, "Hz"},    {0x52, "kHz"},   {0x53, "MHz"},   {0x55, "rpm"},    {0x60, "m"},      {0x61, "dm"},
        {0x62, "cm"},    {0x63, "mm"},    {0x64, "μm"},    {0x69, "mil"},    {0x6A, "in"},     {0x6B, "ft"},
        {0x6C, "yd"},    {0x70, "arb.unit"},
    };
    // Keeps the table in step with the 44 known codes.
    ASSERT_EQ(std::size(plain), 44u);
    for (const auto& [code, symbol] : plain) {
        EXPECT_EQ(get_unit_symbol(u(code), false, false), symbol) << code;
    }
    // The Greek mu, not the micro sign.
    EXPECT_EQ(get_unit_symbol(unit::micrometre, false, false), "\xCE\xBCm");
    // The literal is split because a hex escape takes every following hex digit. Without the
    // split, "\xB0C" would be read as one escape.
    EXPECT_EQ(get_unit_symbol(unit::celsius, false, false), "\xC2\xB0"
                                                            "C");
}

// The second field asks for ASCII and the third for the short form. Celsius gives "°C", "C" or
// "degC". Relative humidity is "%" whenever it is short. The ASCII concentration symbol is the
// same in both lengths.
TEST(unit, symbol_flags) {
    struct flag_case {
        int code;
        bool ascii;
        bool short_form;
        const char* symbol;
    };
    const flag_case cases[] = {
        {0x01, false, true, "°C"}, {0x01, true, true, "C"},     {0x01, true, false, "degC"},
        {0x02, false, true, "°F"}, {0x02, true, true, "F"},     {0x02, true, false, "degF"},
        {0x04, false, true, "%"},  {0x04, true, true, "%"},     {0x04, true, false, "%RH"},
        {0x1C, true, false, "ug/m^3"}, {0x1C, true, true, "ug/m^3"}, {0x1C, false, true, "μg/m³"},
        {0x1D, true, false, "#/cm^3"}, {0x31, true, false, "uW/cm^2"}, {0x64, true, false, "um"},
        {0x64, true, true, "um"},  {0x03, true, true, "K"},     {0x09, true, true, "Pa"},
        {0x05, false, false, "?"}, {0x05, true, true, "?"},     {0x90, false, false, "?"},
        {0xFE, false, false, "?"}, {0xFF, true, true, "?"},     {0x71, false, false, "?"},
        {0x18, false, false, "?"}, {0x6D, false, false, "?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_unit_symbol(u(c.code), c.ascii, c.short_form), c.symbol)
            << c.code << " " << c.ascii << " " << c.short_form;
    }
}

TEST(unit, codes_outside_the_table_have_no_symbol) {
    for (int code = 0; code <= 0xFF; ++code) {
        if (known_units.count(code) == 0) {
            // Checks both extremes of the flags, so no flag combination can give a symbol to an
            // unlisted code.
            EXPECT_EQ(get_unit_symbol(u(code), false, false), "?") << code;
            EXPECT_EQ(get_unit_symbol(u(code), true, true), "?") << code;
        }
    }
}

TEST(unit, unit_to_json_is_the_unicode_symbol) {
    EXPECT_EQ(unit_to_json(unit::celsius), nlohmann::json("°C"));
    // The JSON form uses the long Unicode symbol, so relative humidity gives "%RH" and not "%".
    EXPECT_EQ(unit_to_json(unit::relative_humidity), nlohmann::json("%RH"));
    EXPECT_EQ(unit_to_json(unit::invalid), nlohmann::json("?"));
    // Only the type is checked for sensor_default, not its text.
    EXPECT_TRUE(unit_to_json(unit::sensor_default).is_string());
}

TEST(unit, category_units) {
    // Categories 8 and 10 give 0xFF (sensor_default), while 0 and every value past 10 give 0xFE.
    // Pressure gives kilopascal, frequency megahertz and length millimetre, not each category's
    // first code.
    const std::pair<int, int> cases[] = {{0, 0xFE}, {1, 0x01}, {2, 0x10},  {3, 0x53},  {4, 0x20},  {5, 0x25},
                                         {6, 0x2A}, {7, 0x63}, {8, 0xFF},  {9, 0x04},  {10, 0xFF}, {11, 0xFE},
                                         {255, 0xFE}};
    for (const auto& [category, code] : cases) {
        EXPECT_EQ(get_category_unit(cat(category)), u(code)) << category;
    }
}

}  // namespace
