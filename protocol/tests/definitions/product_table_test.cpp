/*
 * Checks the static product catalogue. Four maps keyed by product name hold channel lists,
 * parallel channel-key lists, six-digit part numbers and chip-id lists. The tests pin that all
 * four maps share one set of names, and they check name forms: "USB-" or "VCP-" with an optional
 * "-CAL" suffix, plus twenty bare names. They also check how flags are spread, which quantity
 * words are used, key spelling and meaning, which part numbers are shared, and a spread of single
 * channel entries. Most checks use exact counts, so adding or removing a catalogue entry means
 * updating the numbers here.
 */
#include "morvex/protocol/definitions/products/product_table.hpp"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using morvex::protocol::channel_info;
using morvex::protocol::product_channel_keys;
using morvex::protocol::product_channels;
using morvex::protocol::product_chip_ids;
using morvex::protocol::product_skus;

// rfind starting at position 0 can only match at index 0, so this is a prefix test: "USB-X" gives
// true and "XUSB-" gives false.
bool begins(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Matches the four name forms of any stem. Stem "KVN380" accepts "USB-KVN380", "VCP-KVN380",
// "USB-KVN380-CAL" and "VCP-KVN380-CAL", but not "USB-KVN380X".
bool in_family(const std::string& name, const std::vector<std::string>& stems) {
    return std::any_of(stems.begin(), stems.end(), [&](const std::string& stem) {
        return name == "USB-" + stem || name == "VCP-" + stem || name == "USB-" + stem + "-CAL" ||
               name == "VCP-" + stem + "-CAL";
    });
}

TEST(product_table, every_map_holds_the_same_193_names) {
    // Map keys are unique, so equal sizes plus every channel name being found in the other three
    // maps means all four hold the same name set.
    ASSERT_EQ(product_channels.size(), 193u);
    EXPECT_EQ(product_channel_keys.size(), 193u);
    EXPECT_EQ(product_skus.size(), 193u);
    EXPECT_EQ(product_chip_ids.size(), 193u);
    for (const auto& [name, channels] : product_channels) {
        EXPECT_TRUE(product_channel_keys.contains(name)) << name;
        EXPECT_TRUE(product_skus.contains(name)) << name;
        EXPECT_TRUE(product_chip_ids.contains(name)) << name;
    }
}

TEST(product_table, names_split_into_usb_vcp_and_twenty_bare_names) {
    const std::set<std::string> bare_expected = {
        "ZOR-LEGACY", "Temperature & Humidity sensor", "USBVesko", "USBVESKO-T-MCP", "USBVESKO-V-IR-Q",
        "GOS-260",    "GOS-260b",  "GOS-360-PT100-3W", "CUW380", "CUW520", "CUW550", "HAX110k", "HAX110j",
        "HAX110n",    "HAX110e",   "HAX110t", "HAX110b", "HAX110s", "HAX110r", "HAX-260K"};
    // 91 USB names, 82 VCP names and 20 bare names add up to the 193 total.
    std::size_t usb = 0;
    std::size_t vcp = 0;
    std::set<std::string> bare;
    for (const auto& [name, channels] : product_channels) {
        // Names are sorted by prefix alone, so a name with neither prefix counts as bare.
        if (begins(name, "USB-")) {
            ++usb;
        } else if (begins(name, "VCP-")) {
            ++vcp;
        } else {
            bare.insert(name);
        }
    }
    EXPECT_EQ(usb, 91u);
    EXPECT_EQ(vcp, 82u);
    EXPECT_EQ(bare, bare_expected);
}

TEST(product_table, channel_and_key_lists_agree_and_indexes_equal_positions) {
    std::size_t longest = 0;
    for (const auto& [name, channels] : product_channels) {
        const auto& keys = product_channel_keys.at(name);
        // Keys and channels are parallel lists, so their lengths must match before both are
        // indexed by position.
        ASSERT_EQ(channels.size(), keys.size()) << name;
        longest = std::max(longest, channels.size());
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // Each channel's index field must equal its position in the list.
            EXPECT_EQ(channels[i].index, i) << name << " channel " << i;
            // A private channel must also be internal, and a removable channel must never be
            // internal.
            EXPECT_FALSE(channels[i].is_private && !channels[i].is_internal) << name << " channel " << i;
            EXPECT_FALSE(channels[i].is_removable && channels[i].is_internal) << name << " channel " << i;
        }
    }
    // The longest channel list has 14 entries.
    EXPECT_EQ(longest, 14u);
}

TEST(product_table, exactly_the_listed_36_names_have_no_channels) {
    const std::set<std::string> expected = {
        "USB-KVN110-P",   "USB-KVN110P",    "VCP-KVN110P",    "USB-KVN110P-CAL", "USB-KVN280pt",
        "VCP-KVN280pt",   "GOS-260b",       "USB-GOS260b",    "VCP-GOS260b",     "USB-GOS260b-CAL",
        "VCP-GOS260b-CAL", "USB-GOS383",    "VCP-GOS383",     "USB-GOS383-CAL",  "USB-WYL570",
        "VCP-WYL570",     "USB-WYL570-CAL", "VCP-WYL570-CAL", "USB-CUW360",      "Temperature & Humidity sensor",
        "USB-YEB170",     "VCP-YEB170",     "USB-YEB170-CAL", "VCP-YEB170-CAL",  "USB-JUF140",
        "VCP-JUF140",     "USB-JUF140-CAL", "VCP-JUF140-CAL", "USB-JUF170",      "VCP-JUF170",
        "USB-JUF170-CAL", "VCP-JUF170-CAL", "USB-JUF260",     "VCP-JUF260",      "USB-JUF260-CAL",
        "VCP-JUF260-CAL"};
    // Guards against a duplicated literal quietly shrinking the expected set.
    ASSERT_EQ(expected.size(), 36u);
    std::set<std::string> empty;
    for (const auto& [name, channels] : product_channels) {
        if (channels.empty()) {
            empty.insert(name);
            // An empty channel list must be paired with an empty key list.
            EXPECT_TRUE(product_channel_keys.at(name).empty()) << name;
        }
    }
    EXPECT_EQ(empty, expected);
}

TEST(product_table, flags_count_and_stay_in_their_families) {
    std::size_t internal = 0;
    std::size_t is_private = 0;
    std::size_t removable = 0;
    for (const auto& [name, channels] : product_channels) {
        for (const auto& channel : channels) {
            if (channel.is_internal) {
                ++internal;
                // Internal channels may appear only in the KVN280, KVN280t and KVN380 families, in
                // any of their four name forms.
                EXPECT_TRUE(in_family(name, {"KVN280", "KVN280t", "KVN380"})) << name;
            }
            if (channel.is_private) {
                ++is_private;
                // Private channels are narrower still: they may appear only in the KVN380 family.
                EXPECT_TRUE(in_family(name, {"KVN380"})) << name;
            }
            removable += channel.is_removable ? 1 : 0;
        }
    }
    // These totals count channels across all products, not products.
    EXPECT_EQ(internal, 48u);
    EXPECT_EQ(is_private, 24u);
    EXPECT_EQ(removable, 133u);
}

TEST(product_table, quantities_belong_to_the_ten_words) {
    const std::set<std::string> words = {"Temperature",     "Humidity", "Pressure",           "Altitude",
                                         "Gas concentration", "Light intensity", "Factor", "Mass concentration",
                                         "Number concentration", "Size"};
    std::set<std::string> seen;
    for (const auto& [name, channels] : product_channels) {
        for (const auto& channel : channels) {
            EXPECT_TRUE(words.contains(channel.quantity)) << name << ": " << channel.quantity;
            seen.insert(channel.quantity);
        }
    }
    EXPECT_EQ(seen, words);
}

TEST(product_table, keys_are_snake_case_and_keep_one_name_and_quantity) {
    // Collects, for each key, every (name, quantity) pair it stands for across all products.
    std::map<std::string, std::set<std::pair<std::string, std::string>>> meanings;
    for (const auto& [name, keys] : product_channel_keys) {
        const auto& channels = product_channels.at(name);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto& key = keys[i];
            EXPECT_FALSE(key.empty()) << name;
            // Allowed characters are lowercase letters, digits, underscore, plus and dot, as in
            // "ir+visible_16x" and "mass_concentration_pm_2.5".
            EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '.';
            })) << name << ": " << key;
            meanings[key].insert({channels[i].name, channels[i].quantity});
        }
    }
    for (const auto& [key, pairs] : meanings) {
        // "ir" is the one key allowed two display names, and both share the quantity "Light
        // intensity".
        if (key == "ir") {
            const std::set<std::pair<std::string, std::string>> ir = {
                {"Infrared", "Light intensity"}, {"Infrared light intensity", "Light intensity"}};
            EXPECT_EQ(pairs, ir);
        } else {
            // Every other key must mean one name and quantity in every product.
            EXPECT_EQ(pairs.size(), 1u) << key;
        }
    }
}

// Part numbers: six digits, shared exactly within these groups and nowhere else.
TEST(product_table, part_numbers_are_six_digits_and_shared_only_as_listed) {
    const std::set<std::set<std::string>> expected_groups = {
        {"ZOR-LEGACY", "USB-ZOR40"},
        {"Temperature & Humidity sensor", "USB-CUW360"},
        {"USBVESKO-T-MCP", "USB-FIV185"},
        {"GOS-260", "USB-GOS260"},
        {"GOS-260b", "USB-GOS260b"},
        {"GOS-360-PT100-3W", "USB-GOS360-PT100-3W", "USB-GOS360"},
        {"HAX-260K", "USB-HAX260k"},
        {"CUW380", "USB-CUW380"},
        {"CUW520", "USB-CUW520"},
        {"CUW550", "USB-CUW550"},
        {"HAX110k", "USB-HAX110k"},
        {"HAX110j", "USB-HAX110j"},
        {"HAX110n", "USB-HAX110n"},
        {"HAX110e", "USB-HAX110e"},
        {"HAX110t", "USB-HAX110t"},
        {"HAX110b", "USB-HAX110b"},
        {"HAX110s", "USB-HAX110s"},
        {"HAX110r", "USB-HAX110r"},
        {"USB-KVN110-P", "USB-KVN110P"},
        {"VCP-GOS360", "VCP-GOS360-PT100-3W"},
        {"USB-GOS360-CAL", "USB-GOS360-PT100-3W-CAL"},
        {"USB-NEBRIX", "USB-NEBRIX110"},
    };
    // Groups product names by their part number.
    std::map<std::string, std::set<std::string>> by_number;
    for (const auto& [name, sku] : product_skus) {
        EXPECT_EQ(sku.size(), 6u) << name;
        EXPECT_TRUE(std::all_of(sku.begin(), sku.end(), [](char c) { return c >= '0' && c <= '9'; })) << name;
        by_number[sku].insert(name);
    }
    // 193 names share 170 numbers: the 21 pairs and 1 triple below remove 21 + 2 = 23 distinct
    // numbers.
    EXPECT_EQ(by_number.size(), 170u);
    std::set<std::set<std::string>> shared;
    for (const auto& [sku, names] : by_number) {
        // Only numbers used by more than one name are collected, so any new shared number, or any
        // pair that is split, fails the comparison below.
        if (names.size() > 1) {
            shared.insert(names);
        }
    }
    EXPECT_EQ(shared, expected_groups);
}

TEST(product_table, chip_id_lists_are_empty_but_for_eight_names) {
    // Exactly these eight names have chip ids. Every other name must map to an empty list.
    const std::map<std::string, std::vector<std::uint16_t>> expected = {
        {"ZOR-LEGACY", {80, 81}},    {"USB-ZOR40", {80, 81}},     {"VCP-ZOR40", {80, 81}},
        {"USB-ZOR40-CAL", {80, 81}}, {"VCP-ZOR40-CAL", {80, 81}}, {"USB-ZOR40-N", {80, 81}},
        {"USB-KVN140", {74}},        {"USB-KVN280t-CAL", {25, 32, 90, 91, 176, 177}}};
    std::map<std::string, std::vector<std::uint16_t>> non_empty;
    for (const auto& [name, chips] : product_chip_ids) {
        if (!chips.empty()) {
            non_empty.emplace(name, chips);
        }
    }
    EXPECT_EQ(non_empty, expected);
}

// Entries of a spread of layouts, as the catalogue must give them.
struct channel_case {
    const char* product;
    std::size_t position;
    channel_info info;
    const char* key;
};

// Lets gtest name a failing case as product#position instead of printing raw bytes.
void PrintTo(const channel_case& c, std::ostream* os) { *os << c.product << "#" << c.position; }

class product_channel_entry : public ::testing::TestWithParam<channel_case> {};

TEST_P(product_channel_entry, matches_the_catalogue) {
    const auto& c = GetParam();
    const auto& channels = product_channels.at(c.product);
    // Guards the indexing below, so a short list fails here instead of reading out of range.
    ASSERT_LT(c.position, channels.size());
    // The whole channel_info is compared, so name, quantity, all three flags and the index must
    // all match.
    EXPECT_EQ(channels[c.position], c.info);
    EXPECT_EQ(product_channel_keys.at(c.product)[c.position], c.key);
}

// The cases cover bare, USB and VCP names, "-CAL" variants, and first, middle and last positions,
// such as 13 in the 14-channel VCP-KVN380-CAL.
INSTANTIATE_TEST_SUITE_P(
    spread, product_channel_entry,
    ::testing::Values(
        channel_case{"USB-KVN140", 0, {"CO2", "Gas concentration", false, false, false, 0}, "co2"},
        channel_case{"GOS-360-PT100-3W", 0, {"Temperature", "Temperature", false, false, true, 0}, "temperature"},
        channel_case{"USB-FIV185", 0, {"Temperature", "Temperature", false, false, false, 0}, "temperature"},
        channel_case{"VCP-QEL110-CAL", 0, {"Ambient light", "Light intensity", false, false, false, 0}, "ambient"},
        channel_case{"HAX-260K", 0, {"Type-K thermocouple", "Temperature", false, false, true, 0}, "type_k_thermocouple"},
        channel_case{"VCP-HAX110r-CAL", 0, {"Type-R thermocouple", "Temperature", false, false, true, 0}, "type_r_thermocouple"},
        channel_case{"USB-HAX260t", 1, {"Thermocouple cold junction", "Temperature", false, false, false, 1},
                     "thermocouple_cold_junction"},
        channel_case{"USB-ZOR40-N", 2, {"Altitude", "Altitude", false, false, false, 2}, "altitude"},
        channel_case{"USB-KVN110-CAL", 1, {"Relative humidity", "Humidity", false, false, false, 1}, "relative_humidity"},
        channel_case{"VCP-KVN280", 4, {"Internal dew point", "Temperature", true, false, false, 4}, "internal_dew_point"},
        channel_case{"USB-KVN280t-CAL", 6, {"Dew point", "Temperature", false, false, true, 6}, "dew_point"},
        channel_case{"USB-KVN380", 4, {"CO2 (raw)", "Gas concentration", true, true, false, 4}, "co2_raw"},
        channel_case{"VCP-KVN380-CAL", 13, {"Altitude", "Altitude", false, false, true, 13}, "altitude"},
        channel_case{"USBVESKO-V-IR-Q", 2, {"Visible and Infrared (Gain 16X)", "Light intensity", false, false, false, 2},
                     "ir+visible_16x"},
        channel_case{"USB-NEBRIX110", 7, {"White light", "Light intensity", false, false, false, 7}, "white"},
        channel_case{"VCP-WYL550-CAL", 0, {"Atmospheric pressure", "Pressure", false, false, false, 0},
                     "atmospheric_pressure"},
        channel_case{"USB-CUW260", 0, {"Relative humidity", "Humidity", false, false, false, 0}, "relative_humidity"},
        channel_case{"USB-CUW380", 0, {"Temperature", "Temperature", false, false, false, 0}, "temperature"},
        channel_case{"CUW550", 4, {"Heat index", "Temperature", false, false, false, 4}, "heat_index"},
        channel_case{"VCP-YEB110", 1, {"eCO2 Gas", "Gas concentration", false, false, false, 1}, "eco2"},
        channel_case{"USB-I2C-PMX30", 9, {"Typical particle size", "Size", false, false, true, 9}, "typical_particle_size"},
        channel_case{"USB-I2C-PMX30", 1, {"Mass concentration PM2.5", "Mass concentration", false, false, true, 1},
                     "mass_concentration_pm_2.5"}));

// Lookups are exact, and names that look alike stay apart.
TEST(product_table, lookups_are_exact_and_look_alikes_stay_apart) {
    // Lookups are case- and whitespace-sensitive.
    EXPECT_FALSE(product_channels.contains("usb-kvn140"));
    EXPECT_FALSE(product_channels.contains(" USB-KVN140"));
    EXPECT_FALSE(product_channels.contains("USB-KVN140 "));
    // A family's plain name being listed does not mean its "-CAL" form exists.
    EXPECT_FALSE(product_skus.contains("USB-KVN140-CAL"));

    // An empty channel list still means the product is listed, which is not the same as being
    // absent.
    ASSERT_TRUE(product_channels.contains("USB-JUF140"));
    EXPECT_TRUE(product_channels.at("USB-JUF140").empty());
    EXPECT_TRUE(product_skus.contains("USB-JUF140"));

    // Both spellings are separate entries, not one name normalised.
    EXPECT_TRUE(product_channels.contains("USB-KVN110-P"));
    EXPECT_TRUE(product_channels.contains("USB-KVN110P"));

    // The bare legacy name carries the same three channels and keys as USB-ZOR40.
    EXPECT_EQ(product_channels.at("ZOR-LEGACY"), product_channels.at("USB-ZOR40"));
    EXPECT_EQ(product_channel_keys.at("ZOR-LEGACY"), product_channel_keys.at("USB-ZOR40"));
    EXPECT_EQ(product_channels.at("ZOR-LEGACY").size(), 3u);
    // Names that differ by one letter keep their own lists: GOS-260b has no channels, while
    // GOS-260 has one.
    EXPECT_TRUE(product_channels.at("GOS-260b").empty());
    EXPECT_EQ(product_channels.at("GOS-260").size(), 1u);

    // These two products use the "ir" key with different display names, which is the exception
    // allowed above.
    EXPECT_EQ(product_channel_keys.at("USBVESKO-V-IR-Q")[1], "ir");
    EXPECT_EQ(product_channels.at("USBVESKO-V-IR-Q")[1].name, "Infrared");
    EXPECT_EQ(product_channel_keys.at("USB-NEBRIX110")[0], "ir");
    EXPECT_EQ(product_channels.at("USB-NEBRIX110")[0].name, "Infrared light intensity");
}

}  // namespace
