/*
 * Checks the chip id tables over the whole 16-bit id space. It covers which ids are virtual, which
 * have names and which share them, the generic and specific channel kind names, and the set of
 * temperature kinds. It also covers the thermocouple letter and colour lookups, and the contrast
 * colour picked for a hex colour. Ids in a gap, and every id past 265, must give "unknown".
 */
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "morvex/protocol/definitions/chip.hpp"

namespace {

using namespace morvex::protocol;

TEST(chip, virtual_chips_are_256_to_265) {
    // Sweeps every chip_id up to 65535, so any id outside 256 to 265 reported as virtual fails.
    for (int id = 0; id <= 65535; ++id) {
        EXPECT_EQ(is_virtual_chip(static_cast<chip_id>(id)), id >= 256 && id <= 265) << id;
    }
}

// Ids without a name, as listed for the chip table.
bool is_unnamed(int id) {
    // Pairs are inclusive and hold 141 ids; 266 ids from 0 to 265 minus 141 leaves the 125 named
    // ids counted below.
    const std::pair<int, int> gaps[] = {{30, 31},   {75, 79},   {92, 105},  {111, 127}, {134, 143},
                                        {150, 159}, {161, 175}, {180, 183}, {185, 187}, {192, 252}};
    for (const auto& [first, last] : gaps) {
        if (id >= first && id <= last) {
            return true;
        }
    }
    // Everything above the last virtual id, 265, is unnamed.
    return id > 265;
}

TEST(chip, every_id_in_a_gap_is_unknown_and_every_other_is_named) {
    int named = 0;
    for (int id = 0; id <= 0xFFFF; ++id) {
        const auto name = get_chip_name(static_cast<chip_id>(id));
        if (is_unnamed(id)) {
            EXPECT_EQ(name, "unknown") << id;
        } else {
            EXPECT_NE(name, "unknown") << id;
            // A named id must also have a non-empty name.
            EXPECT_FALSE(name.empty()) << id;
            ++named;
        }
    }
    EXPECT_EQ(named, 125);
}

TEST(chip, display_names) {
    // Ids 13 and 14 share a display name; 30, 100 and 252 lie in gaps, and 266 is just past the
    // table.
    const std::pair<chip_id, const char*> cases[] = {
        {0, "MCP980x I2C Temperature sensor"},
        {3, "Sensirion SHT1x/7x Temperature"},
        {5, "TSL2561 Channel 0 (IR+Visible)"},
        {9, "TSL2561 Channel 0 (IR+Visible) 16X gain"},
        {12, "TSL2568 Channel 0 (IR+Visible) 16X gain"},
        {13, "TSL2568 Channel 1 (IR only)"},
        {14, "TSL2568 Channel 1 (IR only)"},
        {16, "D6F-V03A1 Air speed sensor"},
        {21, "MS5611 Pressure"},
        {29, "Thermocouple cold junction temperature"},
        {32, "SHT31 Temperature"},
        {44, "VEML6075 UVCOMP1"},
        {54, "3-Wire PT1000 Temperature sensor"},
        {64, "CO2 GAS PPM"},
        {65, "CCS811 TVOC PPB"},
        {74, "SCD30 CO2 GAS PPM"},
        {80, "Mass Concentration PM1.0"},
        {89, "Typical Particle Size"},
        {90, "CO2 GAS PPM (filtered)"},
        {110, "Humidity factor"},
        {133, "Microcontroller ADC channel 5"},
        {146, "Inverted ratiometric volts from ADC"},
        {149, "MLH150-A Pressure sensor"},
        {160, "Tachometer"},
        {179, "External Relative Humidity"},
        {188, "Relative humidity"},
        {190, "Atmospheric pressure"},
        {253, "Ticker"},
        {254, "Math"},
        {255, "Unused/unconfigured"},
        {256, "Dew point"},
        {259, "TSL2561 Lux"},
        {261, "SHT75 Compensated RH"},
        {262, "Altitude"},
        {263, "Hex color"},
        {265, "External dew point"},
        {30, "unknown"},
        {100, "unknown"},
        {252, "unknown"},
        {266, "unknown"},
        {65535, "unknown"},
    };
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(get_chip_name(id), name) << id;
    }
}

TEST(chip, shared_names) {
    EXPECT_EQ(get_chip_name(29), get_chip_name(55));
    EXPECT_EQ(get_chip_name(71), get_chip_name(74));
    EXPECT_EQ(get_chip_name(184), get_chip_name(189));
    EXPECT_EQ(get_chip_name(184), get_chip_name(191));
    // Letters follow chip ids 33 to 40, ordered K, J, N, E, T, B, S, R, unlike the thermocouple
    // index used further down.
    const char* letters = "KJNETBSR";
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(get_chip_name(static_cast<chip_id>(33 + i)), std::string("Type-") + letters[i] + " Thermocouple")
            << i;
        EXPECT_EQ(get_chip_name(static_cast<chip_id>(56 + i)), get_chip_name(static_cast<chip_id>(33 + i))) << i;
    }
    std::map<std::string, int> uses;
    // Counts distinct names over ids 0 to 265; "unknown" from the gaps is one of them and is
    // subtracted.
    for (int id = 0; id <= 265; ++id) {
        ++uses[get_chip_name(static_cast<chip_id>(id))];
    }
    // Of the 125 names, 13 repeat an earlier one (55, 56 to 63, 74, 189, 191 and 14).
    EXPECT_EQ(uses.size() - 1, 125u - 13u);
}

TEST(chip, kind_names) {
    struct kind_case {
        chip_id id;
        const char* generic;
        const char* specific;
    };
    // In these cases generic and specific names differ only for virtual ids 256, 257, 258, 262,
    // 264 and 265. There the generic name is the measured quantity and the specific one the
    // derived reading. Named ids such as 44, 45 and 54 still give kind "unknown".
    const kind_case cases[] = {
        {0, "Temperature", "Temperature"},
        {2, "Temperature", "Temperature"},
        {4, "Relative Humidity", "Relative Humidity"},
        {5, "Visible and IR", "Visible and IR"},
        {6, "IR", "IR"},
        {9, "Visible and IR (16x gain)", "Visible and IR (16x gain)"},
        {10, "IR (16x gain)", "IR (16x gain)"},
        {11, "Visible and IR", "Visible and IR"},
        {12, "Visible and IR (16x gain)", "Visible and IR (16x gain)"},
        {13, "IR", "IR"},
        {14, "IR (16x gain)", "IR (16x gain)"},
        {16, "Air speed", "Air speed"},
        {21, "Pressure", "Pressure"},
        {29, "Temperature", "Temperature"},
        {30, "unknown", "unknown"},
        {41, "Ambient light", "Ambient light"},
        {42, "UVA", "UVA"},
        {43, "UVB", "UVB"},
        {44, "unknown", "unknown"},
        {45, "unknown", "unknown"},
        {46, "Ambient light", "Ambient light"},
        {47, "White light", "White light"},
        {49, "Voltage", "Voltage"},
        {50, "Power", "Power"},
        {51, "Current", "Current"},
        {53, "Temperature", "Temperature"},
        {54, "unknown", "unknown"},
        {63, "Temperature", "Temperature"},
        {64, "CO2 Gas PPM", "CO2 Gas PPM"},
        {65, "Gas PPB", "Gas PPB"},
        {66, "Gas PPM", "Gas PPM"},
        {67, "Red light intensity", "Red light intensity"},
        {70, "IR light intensity", "IR light intensity"},
        {73, "Relative Humidity", "Relative Humidity"},
        {74, "CO2 Gas PPM", "CO2 Gas PPM"},
        {88, "Concentration", "Concentration"},
        {89, "Size", "Size"},
        {91, "CO2 Gas PPM", "CO2 Gas PPM"},
        {107, "Concentration", "Concentration"},
        {109, "Compensation", "Compensation"},
        {128, "Raw ADC output", "Raw ADC output"},
        {133, "Raw ADC output", "Raw ADC output"},
        {146, "Voltage", "Voltage"},
        {148, "Pressure", "Pressure"},
        {160, "Frequency", "Frequency"},
        {179, "Relative Humidity", "Relative Humidity"},
        {190, "Pressure", "Pressure"},
        {191, "Temperature", "Temperature"},
        {253, "Ticker", "Ticker"},
        {254, "Math", "Math"},
        {255, "N/A", "N/A"},
        {256, "Temperature", "Dew point"},
        {257, "Temperature", "Humidex"},
        {258, "Temperature", "Heat index"},
        {259, "Lux", "Lux"},
        {260, "Lux", "Lux"},
        {261, "Relative Humidity", "Relative Humidity"},
        {262, "Length", "Height"},
        {263, "Hex color", "Hex color"},
        {264, "Temperature", "Internal dew point"},
        {265, "Temperature", "External dew point"},
        {266, "unknown", "unknown"},
        {65535, "unknown", "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_channel_kind_name(c.id, false), c.generic) << c.id;
        EXPECT_EQ(get_channel_kind_name(c.id, true), c.specific) << c.id;
    }
}

TEST(chip, kinds_cover_the_listed_temperature_ids) {
    const std::set<int> temperature{0,  1,  2,  3,  7,  15, 17, 18, 19, 20, 22,  24,  27,  28,  29,  32,  33,  34,
                                    35, 36, 37, 38, 39, 40, 52, 53, 55, 56, 57, 58, 59,  60,  61,  62,  63,  72,
                                    176, 178, 184, 189, 191};
    for (int id = 0; id <= 300; ++id) {
        // Compares the specific name, so virtual ids whose generic kind is Temperature, such as
        // dew point, stay out of the set.
        const bool is_temperature = get_channel_kind_name(static_cast<chip_id>(id), true) == "Temperature";
        EXPECT_EQ(is_temperature, temperature.count(id) == 1) << id;
    }
}

TEST(chip, thermocouple_letters_and_colours) {
    struct thermocouple_case {
        std::uint8_t type;
        const char* letter;
        const char* iec;
        const char* ansi;
    };
    // Index order is K, J, T, N, S, E, B, R. S and R share both colours, and indices 8 and 255
    // give "?" with black.
    const thermocouple_case cases[] = {
        {0, "K", "#40ab45", "#ffff00"}, {1, "J", "#000000", "#000000"}, {2, "T", "#794205", "#2350a0"},
        {3, "N", "#fac9e1", "#e2811f"}, {4, "S", "#e38538", "#3f8d3e"}, {5, "E", "#6a3f92", "#d9018b"},
        {6, "B", "#808080", "#808080"}, {7, "R", "#e38538", "#3f8d3e"}, {8, "?", "#000000", "#000000"},
        {255, "?", "#000000", "#000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_thermocouple_letter(c.type), c.letter) << int(c.type);
        EXPECT_EQ(get_thermocouple_color_iec(c.type), c.iec) << int(c.type);
        EXPECT_EQ(get_thermocouple_color_ansi(c.type), c.ansi) << int(c.type);
    }
    // Ties the enumeration to the last index that has a letter.
    EXPECT_EQ(static_cast<int>(thermocouple_type::R), 7);
}

TEST(chip, contrast_colour_by_luminance) {
    // Contrast flips between rounded luminance 127, which gets white, and 128, which gets black.
    // Upper-case hex digits count the same as lower-case.
    const std::pair<const char*, const char*> cases[] = {
        {"#000000", "#ffffff"},
        {"#ffffff", "#000000"},
        {"#FFFFFF", "#000000"},
        {"#40ab45", "#ffffff"},  // luminance 126.9 rounds to 127
        {"#40AB45", "#ffffff"},
        {"#808080", "#000000"},  // 128
        {"#7f7f7f", "#ffffff"},  // 127
        {"#ffff00", "#000000"},
        {"#0000ff", "#ffffff"},
        // Malformed texts give the fallback and never throw.
        {"#fff", "#000000"},
        {"40ab45", "#000000"},
        {"", "#000000"},
        {"#40ab455", "#000000"},
        {"x40ab45", "#000000"},
        {"#gg0000", "#000000"},
        {"#0g0000", "#000000"},
        {"#00000g", "#000000"},
        {"#-10000", "#000000"},
        {"# 00000", "#000000"},
        {"#+f0000", "#000000"},
    };
    for (const auto& [color, contrast] : cases) {
        EXPECT_EQ(get_contrast_color(color), contrast) << color;
    }
    // Built with an explicit length so the seven-character string keeps its NUL digits instead of
    // ending at the first one.
    EXPECT_EQ(get_contrast_color(std::string("#\0\0\0\0\0\0", 7)), "#000000");
}

}  // namespace
