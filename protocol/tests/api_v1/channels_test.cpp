/*
 * Checks the API v1 channel lookups: find_channel_name and get_channel_name against the
 * per-product table with a fallback to the generic chip name, get_generic_channel_name over every
 * chip id, get_channel_info in both its return and out-parameter forms, and find_sku and get_sku.
 * The name and part-number fallbacks must each log exactly one warning and a table hit none, which
 * the tests check through log_capture.
 */
#include "morvex/protocol/api_v1/channels.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol::api_v1;
using morvex::protocol::channel_info;

// The exact warning text get_channel_name logs on a fallback, with index and chip printed as
// decimal numbers.
std::string name_warning(const std::string& product, unsigned index, unsigned chip) {
    return "product_name(" + product + "), channel_index(" + std::to_string(index) + ") and chip_id(" +
           std::to_string(chip) + ") has no API v1 channel name set";
}

struct name_case {
    std::string product;
    std::uint8_t index;
    std::uint16_t chip_id;
    // The table key, or empty when the table has none.
    std::string key;
    // What get_channel_name gives.
    std::string name;
};

TEST(api_v1_channels, channel_names_come_from_the_table_or_the_chip_name) {
    // Product lookup is exact: the lowercase name and the name with a trailing space find no table
    // entry and fall back to the chip name, and an empty name with index 255 and chip 65535 falls
    // back to unknown.
    const name_case cases[] = {
        {"USB-KVN140", 0, 74, "co2", "co2"},
        {"USB-KVN140", 0, 300, "co2", "co2"},  // the chip plays no part when the table answers
        {"USB-KVN140", 1, 256, "", "Dew point"},
        {"USB-KVN380", 13, 262, "altitude", "altitude"},
        {"USB-KVN380", 14, 262, "", "Altitude"},
        {"USB-JUF140", 0, 74, "", "SCD30 CO2 GAS PPM"},
        {"usb-kvn140", 0, 74, "", "SCD30 CO2 GAS PPM"},
        {"USB-KVN140 ", 0, 90, "", "CO2 GAS PPM (filtered)"},
        {"", 255, 65535, "", "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product + "#" + std::to_string(c.index));
        // The sentinel shows that find_channel_name writes its output only on a hit.
        std::string found = "untouched";
        EXPECT_EQ(find_channel_name(c.product, c.index, found), !c.key.empty());
        EXPECT_EQ(found, c.key.empty() ? "untouched" : c.key);

        // The capture starts after find_channel_name, so it sees only what get_channel_name logs:
        // one warning on a fallback, nothing on a table hit.
        morvex::testing::log_capture capture;
        EXPECT_EQ(get_channel_name(c.product, c.index, c.chip_id), c.name);
        if (c.key.empty()) {
            ASSERT_EQ(capture.lines().size(), 1u);
            EXPECT_TRUE(capture.lines()[0].starts_with("[warning] "));
            EXPECT_TRUE(capture.contains(name_warning(c.product, c.index, c.chip_id)));
        } else {
            EXPECT_TRUE(capture.lines().empty());
        }
    }
}

TEST(api_v1_channels, generic_names_cover_125_chip_ids) {
    std::size_t named = 0;
    // The loop variable is unsigned rather than uint16_t, which would wrap at 65535 and never end
    // the loop.
    for (unsigned id = 0; id <= 65535; ++id) {
        named += get_generic_channel_name(static_cast<std::uint16_t>(id)) != "unknown" ? 1 : 0;
    }
    EXPECT_EQ(named, 125u);
    // Ids beside named ones, such as 30, 134, 252 and 266, must come back unknown, and some names
    // repeat across several ids.
    const std::pair<std::uint16_t, std::string> cases[] = {
        {0, "Temperature sensor"},          {18, "Temperature sensor"},
        {191, "Temperature"},               {4, "Relative Humidity"},
        {188, "Relative humidity"},         {6, "IR only"},
        {14, "IR only"},                    {12, "IR+Visible 16X gain"},
        {10, "IR only 16X gain"},           {29, "Thermocouple cold junction temperature"},
        {55, "Thermocouple cold junction temperature"},
        {33, "Type-K Thermocouple"},        {40, "Type-R Thermocouple"},
        {56, "Type-K Thermocouple"},        {63, "Type-R Thermocouple"},
        {74, "CO2 GAS PPM"},                {83, "Mass Concentration PM10"},
        {84, "Number Concentration PM0.5"}, {89, "Typical Particle Size"},
        {91, "CO2 GAS PPM (instant)"},      {128, "Microcontroller ADC channel 0"},
        {133, "Microcontroller ADC channel 5"},
        {147, "Absolute air pressure sensor"},
        {255, "Unused/unconfigured"},       {256, "Dew point"},
        {259, "Lux"},                       {260, "Lux"},
        {265, "External dew point"},        {30, "unknown"},
        {134, "unknown"},                   {252, "unknown"},
        {266, "unknown"},                   {65535, "unknown"},
    };
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(get_generic_channel_name(id), name) << id;
    }
}

struct info_case {
    std::string product;
    std::uint8_t index;
    std::uint16_t chip_id;
    channel_info expected;
};

TEST(api_v1_channels, channel_info_comes_from_the_table_or_the_chip) {
    // A product missing from the table takes name, quantity and internal flag from the chip and
    // echoes the given index, 7, 200 or 255 alike; an unknown chip yields unknown with all flags
    // false.
    const info_case cases[] = {
        {"USB-KVN380", 4, 0, {"CO2 (raw)", "Gas concentration", true, true, false, 4}},
        {"USB-KVN280t", 2, 176, {"Temperature", "Temperature", false, false, true, 2}},
        {"USB-KVN140", 1, 176, {"Internal Temperature", "Internal Temperature", true, false, false, 1}},
        {"USB-JUF140", 0, 177, {"Internal Relative Humidity", "Internal Relative Humidity", true, false, false, 0}},
        {"missing", 7, 264, {"Internal dew point", "Internal dew point", true, false, false, 7}},
        {"missing", 200, 265, {"External dew point", "External dew point", false, false, false, 200}},
        {"missing", 255, 4000, {"unknown", "unknown", false, false, false, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product + "#" + std::to_string(c.index));
        EXPECT_EQ(get_channel_info(c.product, c.index, c.chip_id), c.expected);

        // Every field starts opposite to the expected value, and index at 999, so the comparison
        // fails unless the out-parameter overload writes each one.
        channel_info out{"x", "x", !c.expected.is_internal, !c.expected.is_private, !c.expected.is_removable, 999};
        get_channel_info(c.product, c.index, c.chip_id, out.name, out.quantity, out.is_internal, out.is_private,
                         out.is_removable, out.index);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(api_v1_channels, part_numbers_are_found_or_warned_about) {
    std::string sku = "untouched";
    EXPECT_TRUE(find_sku("USB-JUF140", sku));
    EXPECT_EQ(sku.size(), 6u);
    std::string shared;
    // The two spellings, with and without the last dash, must map to the same part number.
    ASSERT_TRUE(find_sku("USB-KVN110P", shared));
    EXPECT_EQ(get_sku("USB-KVN110-P"), shared);

    sku = "untouched";
    // A miss returns false and leaves the string as it was; get_sku instead returns an empty
    // string and logs one warning.
    EXPECT_FALSE(find_sku("USB-JUF140-cal", sku));
    EXPECT_EQ(sku, "untouched");

    morvex::testing::log_capture capture;
    EXPECT_EQ(get_sku("USB-JUF140-cal"), "");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.lines()[0].starts_with("[warning] "));
    EXPECT_TRUE(capture.contains("unable to get sku for product name(USB-JUF140-cal)"));
}

}  // namespace
