/*
 * Tests the two API v1 product documents: make_product_document, whose channel details carry only
 * "virtual" and which leaves out internal channels, and make_exhaustive_product_document, which
 * lists every channel with every detail flag. Golden cases fix whole documents and the exact
 * warnings each build logs, while targeted tests cover label collisions, the per-family command
 * flags, the 256-channel limit, agreement with the product tables and the key order of the dumped
 * text. Each build runs inside a log_capture so its warnings can be compared.
 */
#include "morvex/protocol/api_v1/product_document.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/protocol/definitions/products/product_table.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol::api_v1;
using nlohmann::json;

// Passed as the vendor to every build; the golden documents expect it back unchanged under
// info.vendor.
const std::string vendor = "Morvex technologies inc.";

// Counts lines containing text, each line at most once however often the text occurs in it.
std::size_t count_lines(const morvex::testing::log_capture& capture, const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : capture.lines()) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// A golden case: one model, its chip ids and flag lists, both documents as they must come out,
// and the warnings each build writes, in order.
struct golden_case {
    std::string product;
    bool usb;
    bool vcp;
    // A chip's position in this list is the channel index used for naming, for the flag lists and
    // in the warnings.
    std::vector<std::uint16_t> chip_ids;
    // The three flag lists feed has_user_calibration, has_set_user_calibration and
    // has_user_calibration_input by position; positions beyond a list's end read as false.
    std::vector<bool> user_calibration;
    std::vector<bool> set_user_calibration;
    std::vector<bool> user_calibration_input;
    // Expected documents as JSON text; they are parsed before comparison, so whitespace and member
    // order in the literals do not matter.
    const char* plain;
    const char* exhaustive;
    // Expected output of warnings_of; the plain and exhaustive builds must both produce this same
    // list.
    std::vector<std::string> warnings;
};

// googletest finds this PrintTo by argument-dependent lookup and prints a failing case as its
// product name instead of its raw bytes.
void PrintTo(const golden_case& c, std::ostream* os) { *os << c.product; }

// Reduces each captured line to its first word, the level tag, followed by the text after the
// "[MSG] " marker, so whatever sits between them is dropped.
std::vector<std::string> warnings_of(const morvex::testing::log_capture& capture) {
    std::vector<std::string> result;
    for (const auto& line : capture.lines()) {
        const auto at = line.find("[MSG] ");
        // at + 6 skips the six characters of "[MSG] "; without the marker substr(0) keeps the
        // whole line, so the tag appears twice.
        result.push_back(line.substr(0, line.find(' ')) + " " + line.substr(at == std::string::npos ? 0 : at + 6));
    }
    return result;
}

// Parameterised fixture; each TEST_P below runs once per golden case.
class golden_document : public ::testing::TestWithParam<golden_case> {};

TEST_P(golden_document, plain_document_matches) {
    const auto& c = GetParam();
    // The capture must exist before the build so that every warning the build logs is recorded.
    morvex::testing::log_capture capture;
    // The model argument is the product name plus "/v1", which the document must echo as "model".
    const auto document = make_product_document(c.product, vendor, c.product + "/v1", c.usb, c.vcp, c.chip_ids);
    // json::parse turns the literal into a value compared member by member, so any extra, missing
    // or differing member fails.
    EXPECT_EQ(document, json::parse(c.plain));
    // The warnings must match in number and order; the missing-product case, for one, expects the
    // part-number warning before the three channel-name warnings.
    EXPECT_EQ(warnings_of(capture), c.warnings);
}

TEST_P(golden_document, exhaustive_document_matches) {
    const auto& c = GetParam();
    morvex::testing::log_capture capture;
    // The three flag lists pass straight to the exhaustive build, while the plain build takes
    // none.
    const auto document = make_exhaustive_product_document(c.product, vendor, c.product + "/v1", c.usb, c.vcp,
                                                           c.chip_ids, c.user_calibration, c.set_user_calibration,
                                                           c.user_calibration_input);
    EXPECT_EQ(document, json::parse(c.exhaustive));
    EXPECT_EQ(warnings_of(capture), c.warnings);
}

// Builds a name warning as warnings_of returns it: the "[warning]" tag, a space, then the same
// text get_channel_name logs on a fallback.
std::string no_name(const std::string& product, unsigned index, unsigned chip) {
    return "[warning] product_name(" + product + "), channel_index(" + std::to_string(index) + ") and chip_id(" +
           std::to_string(chip) + ") has no API v1 channel name set";
}

// Single channel with a virtual channel appended beyond the table's list.
const golden_case single_channel{
    "USB-KVN140", true, false, {74, 256}, {true, false}, {false, false}, {false, true},
    R"json({
      "model": "USB-KVN140/v1",
      "info": {"name": "USB-KVN140", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb"}, "sku": "401238"},
      "channels": {
        "co2": {"details": {"virtual": false}, "description": "CO2", "label": "co2",
                "type": "Gas concentration", "unit": "ppm"},
        "Dew point": {"details": {"virtual": true}, "description": "Dew point", "label": "Dew point",
                      "type": "Dew point", "unit": "°C"}
      }})json",
    R"json({
      "model": "USB-KVN140/v1",
      "info": {"name": "USB-KVN140", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb"}, "sku": "401238"},
      "channels": {
        "co2": {"details": {"virtual": false, "internal": false, "private": false, "removable": false,
                            "has_user_calibration": true, "has_set_user_calibration": false,
                            "has_user_calibration_input": false, "has_asc_support": true,
                            "has_frc_support": true, "has_kz_support": false, "kvn_version": "100"},
                "description": "CO2", "label": "co2", "type": "Gas concentration", "unit": "ppm"},
        "Dew point": {"details": {"virtual": true, "internal": false, "private": false, "removable": false,
                                  "has_user_calibration": false, "has_set_user_calibration": false,
                                  "has_user_calibration_input": true, "has_asc_support": true,
                                  "has_frc_support": true, "has_kz_support": false, "kvn_version": "100"},
                      "description": "Dew point", "label": "Dew point", "type": "Dew point", "unit": "°C"}
      }})json",
    {no_name("USB-KVN140", 1, 256)}};

// Several channels, three of them internal: the plain document leaves those out.
const golden_case multi_channel{
    "USB-KVN280", true, false, {90, 91, 176, 177, 264},
    {false, false, true, true, false}, {false, false, true, false, false}, {false, false, false, false, true},
    R"json({
      "model": "USB-KVN280/v1",
      "info": {"name": "USB-KVN280", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb"}, "sku": "401847"},
      "channels": {
        "co2_filtered": {"details": {"virtual": false}, "description": "CO2 (filtered)", "label": "co2_filtered",
                         "type": "Gas concentration", "unit": "%"},
        "co2_instant": {"details": {"virtual": false}, "description": "CO2 (instant)", "label": "co2_instant",
                        "type": "Gas concentration", "unit": "%"}
      }})json",
    R"json({
      "model": "USB-KVN280/v1",
      "info": {"name": "USB-KVN280", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb"}, "sku": "401847"},
      "channels": {
        "co2_filtered": {"details": {"virtual": false, "internal": false, "private": false, "removable": false,
                                     "has_user_calibration": false, "has_set_user_calibration": false,
                                     "has_user_calibration_input": false, "has_asc_support": false,
                                     "has_frc_support": false, "has_kz_support": false, "kvn_version": "200"},
                         "description": "CO2 (filtered)", "label": "co2_filtered",
                         "type": "Gas concentration", "unit": "%"},
        "co2_instant": {"details": {"virtual": false, "internal": false, "private": false, "removable": false,
                                    "has_user_calibration": false, "has_set_user_calibration": false,
                                    "has_user_calibration_input": false, "has_asc_support": false,
                                    "has_frc_support": false, "has_kz_support": true, "kvn_version": "200"},
                        "description": "CO2 (instant)", "label": "co2_instant",
                        "type": "Gas concentration", "unit": "%"},
        "internal_temperature": {"details": {"virtual": false, "internal": true, "private": false,
                                             "removable": false, "has_user_calibration": true,
                                             "has_set_user_calibration": true,
                                             "has_user_calibration_input": false, "has_asc_support": false,
                                             "has_frc_support": false, "has_kz_support": false,
                                             "kvn_version": "200"},
                                 "description": "Internal temperature", "label": "internal_temperature",
                                 "type": "Temperature", "unit": "°C"},
        "internal_relative_humidity": {"details": {"virtual": false, "internal": true, "private": false,
                                                   "removable": false, "has_user_calibration": true,
                                                   "has_set_user_calibration": false,
                                                   "has_user_calibration_input": false,
                                                   "has_asc_support": false, "has_frc_support": false,
                                                   "has_kz_support": false, "kvn_version": "200"},
                                       "description": "Internal relative humidity",
                                       "label": "internal_relative_humidity", "type": "Humidity",
                                       "unit": "%RH"},
        "internal_dew_point": {"details": {"virtual": true, "internal": true, "private": false,
                                           "removable": false, "has_user_calibration": false,
                                           "has_set_user_calibration": false,
                                           "has_user_calibration_input": true, "has_asc_support": false,
                                           "has_frc_support": false, "has_kz_support": false,
                                           "kvn_version": "200"},
                               "description": "Internal dew point", "label": "internal_dew_point",
                               "type": "Temperature", "unit": "°C"}
      }})json",
    {}};

// A calibration variant; its flag lists are shorter than its channels, so the rest read as false.
const golden_case calibration_variant{
    "USB-CUW380-CAL", true, false, {3, 4, 256}, {true, true}, {true}, {false, false, true},
    R"json({
      "model": "USB-CUW380-CAL/v1",
      "info": {"name": "USB-CUW380-CAL", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb"}, "sku": "402092"},
      "channels": {
        "temperature": {"details": {"virtual": false}, "description": "Temperature", "label": "temperature",
                        "type": "Temperature", "unit": "°C"},
        "relative_humidity": {"details": {"virtual": false}, "description": "Relative humidity",
                              "label": "relative_humidity", "type": "Humidity", "unit": "%RH"},
        "dew_point": {"details": {"virtual": true}, "description": "Dew point", "label": "dew_point",
                      "type": "Temperature", "unit": "°C"}
      }})json",
    R"json({
      "model": "USB-CUW380-CAL/v1",
      "info": {"name": "USB-CUW380-CAL", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb"}, "sku": "402092"},
      "channels": {
        "temperature": {"details": {"virtual": false, "internal": false, "private": false, "removable": false,
                                    "has_user_calibration": true, "has_set_user_calibration": true,
                                    "has_user_calibration_input": false, "has_asc_support": false,
                                    "has_frc_support": false, "has_kz_support": false, "kvn_version": null},
                        "description": "Temperature", "label": "temperature", "type": "Temperature",
                        "unit": "°C"},
        "relative_humidity": {"details": {"virtual": false, "internal": false, "private": false,
                                          "removable": false, "has_user_calibration": true,
                                          "has_set_user_calibration": false,
                                          "has_user_calibration_input": false, "has_asc_support": false,
                                          "has_frc_support": false, "has_kz_support": false,
                                          "kvn_version": null},
                              "description": "Relative humidity", "label": "relative_humidity",
                              "type": "Humidity", "unit": "%RH"},
        "dew_point": {"details": {"virtual": true, "internal": false, "private": false, "removable": false,
                                  "has_user_calibration": false, "has_set_user_calibration": false,
                                  "has_user_calibration_input": true, "has_asc_support": false,
                                  "has_frc_support": false, "has_kz_support": false, "kvn_version": null},
                      "description": "Dew point", "label": "dew_point", "type": "Temperature", "unit": "°C"}
      }})json",
    {}};

// A virtual-COM-port model: both interfaces.
const golden_case vcp_variant{
    "VCP-HAX110k", true, true, {33, 29}, {true, false}, {false, false}, {false, false},
    R"json({
      "model": "VCP-HAX110k/v1",
      "info": {"name": "VCP-HAX110k", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb", "vcp": "veskovcp"}, "sku": "401434"},
      "channels": {
        "type_k_thermocouple": {"details": {"virtual": false}, "description": "Type-K thermocouple",
                                "label": "type_k_thermocouple", "type": "Temperature", "unit": "°C"},
        "thermocouple_cold_junction": {"details": {"virtual": false}, "description": "Thermocouple cold junction",
                                       "label": "thermocouple_cold_junction", "type": "Temperature",
                                       "unit": "°C"}
      }})json",
    R"json({
      "model": "VCP-HAX110k/v1",
      "info": {"name": "VCP-HAX110k", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb", "vcp": "veskovcp"}, "sku": "401434"},
      "channels": {
        "type_k_thermocouple": {"details": {"virtual": false, "internal": false, "private": false,
                                            "removable": true, "has_user_calibration": true,
                                            "has_set_user_calibration": false,
                                            "has_user_calibration_input": false, "has_asc_support": false,
                                            "has_frc_support": false, "has_kz_support": false,
                                            "kvn_version": null},
                                "description": "Type-K thermocouple", "label": "type_k_thermocouple",
                                "type": "Temperature", "unit": "°C"},
        "thermocouple_cold_junction": {"details": {"virtual": false, "internal": false, "private": false,
                                                   "removable": false, "has_user_calibration": false,
                                                   "has_set_user_calibration": false,
                                                   "has_user_calibration_input": false,
                                                   "has_asc_support": false, "has_frc_support": false,
                                                   "has_kz_support": false, "kvn_version": null},
                                       "description": "Thermocouple cold junction",
                                       "label": "thermocouple_cold_junction", "type": "Temperature",
                                       "unit": "°C"}
      }})json",
    {}};

// A known name with no channels: every channel falls back on its chip, the part number is found.
const golden_case empty_layout{
    "USB-JUF140", true, false, {0, 4}, {}, {}, {},
    R"json({
      "model": "USB-JUF140/v1",
      "info": {"name": "USB-JUF140", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb"}, "sku": "401154"},
      "channels": {
        "MCP980x I2C Temperature sensor": {"details": {"virtual": false}, "description": "Temperature sensor",
                                           "label": "MCP980x I2C Temperature sensor",
                                           "type": "Temperature sensor", "unit": "°C"},
        "Sensirion SHT1x/7x Relative Humidity": {"details": {"virtual": false}, "description": "Relative Humidity",
                                                 "label": "Sensirion SHT1x/7x Relative Humidity",
                                                 "type": "Relative Humidity", "unit": "%RH"}
      }})json",
    R"json({
      "model": "USB-JUF140/v1",
      "info": {"name": "USB-JUF140", "vendor": "Morvex technologies inc.",
               "interfaces": {"usb": "veskousb"}, "sku": "401154"},
      "channels": {
        "MCP980x I2C Temperature sensor": {"details": {"virtual": false, "internal": false, "private": false,
                                                       "removable": false, "has_user_calibration": false,
                                                       "has_set_user_calibration": false,
                                                       "has_user_calibration_input": false,
                                                       "has_asc_support": false, "has_frc_support": false,
                                                       "has_kz_support": false, "kvn_version": null},
                                           "description": "Temperature sensor",
                                           "label": "MCP980x I2C Temperature sensor",
                                           "type": "Temperature sensor", "unit": "°C"},
        "Sensirion SHT1x/7x Relative Humidity": {"details": {"virtual": false, "internal": false,
                                                             "private": false, "removable": false,
                                                             "has_user_calibration": false,
                                                             "has_set_user_calibration": false,
                                                             "has_user_calibration_input": false,
                                                             "has_asc_support": false, "has_frc_support": false,
                                                             "has_kz_support": false, "kvn_version": null},
                                                 "description": "Relative Humidity",
                                                 "label": "Sensirion SHT1x/7x Relative Humidity",
                                                 "type": "Relative Humidity", "unit": "%RH"}
      }})json",
    {no_name("USB-JUF140", 0, 0), no_name("USB-JUF140", 1, 4)}};

// A name missing from the table: no part number, chip names as labels, internal chips left out of
// the plain document, an unknown chip without a unit.
const golden_case missing_product{
    "USB-XYZ999", false, false, {176, 262, 300}, {false, false, false}, {false, false, false}, {false, true, false},
    R"json({
      "model": "USB-XYZ999/v1",
      "info": {"name": "USB-XYZ999", "vendor": "Morvex technologies inc.", "interfaces": {}, "sku": ""},
      "channels": {
        "Altitude": {"details": {"virtual": true}, "description": "Altitude", "label": "Altitude",
                     "type": "Altitude", "unit": "m"},
        "unknown": {"details": {"virtual": false}, "description": "unknown", "label": "unknown",
                    "type": "unknown", "unit": "?"}
      }})json",
    R"json({
      "model": "USB-XYZ999/v1",
      "info": {"name": "USB-XYZ999", "vendor": "Morvex technologies inc.", "interfaces": {}, "sku": ""},
      "channels": {
        "Internal Temperature": {"details": {"virtual": false, "internal": true, "private": false,
                                             "removable": false, "has_user_calibration": false,
                                             "has_set_user_calibration": false,
                                             "has_user_calibration_input": false, "has_asc_support": false,
                                             "has_frc_support": false, "has_kz_support": false,
                                             "kvn_version": null},
                                 "description": "Internal Temperature", "label": "Internal Temperature",
                                 "type": "Internal Temperature", "unit": "°C"},
        "Altitude": {"details": {"virtual": true, "internal": false, "private": false, "removable": false,
                                 "has_user_calibration": false, "has_set_user_calibration": false,
                                 "has_user_calibration_input": true, "has_asc_support": false,
                                 "has_frc_support": false, "has_kz_support": false, "kvn_version": null},
                     "description": "Altitude", "label": "Altitude", "type": "Altitude", "unit": "m"},
        "unknown": {"details": {"virtual": false, "internal": false, "private": false, "removable": false,
                                "has_user_calibration": false, "has_set_user_calibration": false,
                                "has_user_calibration_input": false, "has_asc_support": false,
                                "has_frc_support": false, "has_kz_support": false, "kvn_version": null},
                    "description": "unknown", "label": "unknown", "type": "unknown", "unit": "?"}
      }})json",
    {"[warning] unable to get sku for product name(USB-XYZ999)", no_name("USB-XYZ999", 0, 176),
     no_name("USB-XYZ999", 1, 262), no_name("USB-XYZ999", 2, 300)}};

// No chip ids at all: "channels" is empty, "model" and "info" as usual.
const golden_case no_chip_ids{
    "VCP-KVN380", false, true, {}, {}, {}, {},
    R"json({"model": "VCP-KVN380/v1",
            "info": {"name": "VCP-KVN380", "vendor": "Morvex technologies inc.",
                     "interfaces": {"vcp": "veskovcp"}, "sku": "401910"},
            "channels": {}})json",
    R"json({"model": "VCP-KVN380/v1",
            "info": {"name": "VCP-KVN380", "vendor": "Morvex technologies inc.",
                     "interfaces": {"vcp": "veskovcp"}, "sku": "401910"},
            "channels": {}})json",
    {}};

// Each case runs through both TEST_Ps, fourteen tests in all, named with the spread prefix;
// together they cover a table channel plus a virtual one beyond the table, internal channels
// hidden from the plain document, short flag lists, two interfaces, a known product without
// channels, an unknown product and an empty chip list.
INSTANTIATE_TEST_SUITE_P(spread, golden_document,
                         ::testing::Values(single_channel, multi_channel, calibration_variant, vcp_variant,
                                           empty_layout, missing_product, no_chip_ids));

// Both chips fall back on the generic table, which gives them one label, and the channels object
// holds one member per label, so the channel at index 1, written later, is the one kept.
TEST(product_document, later_channel_with_the_same_label_replaces_the_earlier) {
    // Chips 13 and 14 share their display name; only the flags tell the two channels apart.
    morvex::testing::log_capture capture;
    const auto plain = make_product_document("USB-XYZ999", vendor, "m", true, false, {13, 14});
    // The flag lists differ per position, {true, false}, {true, false} and {false, true}, so the
    // surviving details show which channel was kept.
    const auto exhaustive =
        make_exhaustive_product_document("USB-XYZ999", vendor, "m", true, false, {13, 14}, {true, false},
                                         {true, false}, {false, true});
    const std::string label = "TSL2568 Channel 1 (IR only)";
    // One member in each document, not two.
    ASSERT_EQ(plain["channels"].size(), 1u);
    EXPECT_TRUE(plain["channels"].contains(label));
    ASSERT_EQ(exhaustive["channels"].size(), 1u);
    const auto& details = exhaustive["channels"][label]["details"];
    // The values expected here are those of index 1: false, false and true.
    EXPECT_EQ(details["has_user_calibration"], false);
    EXPECT_EQ(details["has_set_user_calibration"], false);
    EXPECT_EQ(details["has_user_calibration_input"], true);
    // Both channels were still named, each with its own warning.
    EXPECT_EQ(count_lines(capture, "has no API v1 channel name set"), 4u);
}

// Runs the same three chips through five products with every flag list empty and both interfaces
// set, then checks the family details on each channel, not just the first.
TEST(product_document, kvn_families_report_their_commands_on_every_channel) {
    struct family_case {
        std::string product;
        bool asc_frc;
        // A json field, so a case can hold either a version string or null.
        json version;
    };
    // Only the first case supports ASC and FRC; the first three carry kvn_version 100, 200 and
    // 300, and the last two null.
    const family_case cases[] = {
        {"VCP-KVN140", true, "100"}, {"VCP-KVN280t-CAL", false, "200"}, {"VCP-KVN380-CAL", false, "300"},
        {"USB-KVN380", false, nullptr}, {"USB-KVN110", false, nullptr},
    };
    const std::vector<std::uint16_t> chips = {90, 91, 256};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        // A fresh capture per product keeps the logs of each build apart.
        morvex::testing::log_capture capture;
        const auto document =
            make_exhaustive_product_document(c.product, vendor, c.product + "/v1", true, true, chips, {}, {}, {});
        std::size_t kz = 0;
        for (const auto& [label, channel] : document["channels"].items()) {
            const auto& details = channel["details"];
            EXPECT_EQ(details["has_asc_support"], c.asc_frc) << label;
            EXPECT_EQ(details["has_frc_support"], c.asc_frc) << label;
            EXPECT_EQ(details["kvn_version"], c.version) << label;
            kz += details["has_kz_support"].get<bool>() ? 1 : 0;
        }
        // Exactly one channel of the second case reports has_kz_support, and no channel of any
        // other case does.
        EXPECT_EQ(kz, c.product == "VCP-KVN280t-CAL" ? 1u : 0u);
    }
}

// Index 0 takes the table's co2 key despite chip 300; indices 1 to 254 all fall back to unknown
// and collapse into one member; index 255 becomes the virtual Altitude channel.
TEST(product_document, every_channel_of_an_8_bit_position_is_written) {
    // 256 channels: positions 0 to 255, the last one at position 255, none wrapped to 0.
    std::vector<std::uint16_t> chips(256, 300);
    chips[255] = 262;
    // The capture starts before the build so that all the fallback warnings are counted.
    morvex::testing::log_capture capture;
    const auto document = make_product_document("USB-KVN140", vendor, "m", true, false, chips);
    EXPECT_EQ(document["channels"].size(), 3u);  // "co2", "unknown" and "Altitude"
    EXPECT_TRUE(document["channels"].contains("co2"));
    EXPECT_EQ(document["channels"]["Altitude"]["details"]["virtual"], true);
    EXPECT_TRUE(capture.contains("product_name(USB-KVN140), channel_index(255) and chip_id(262)"));
    // 255 warnings: one per fallback position from 1 to 255, and none for position 0, which the
    // table names.
    EXPECT_EQ(count_lines(capture, "has no API v1 channel name set"), 255u);
}

// 257 channels exceed the 256 positions of an 8-bit index; both builds then keep model and info
// but write no channels and name none of them.
TEST(product_document, more_channels_than_8_bit_positions_are_refused) {
    const std::vector<std::uint16_t> chips(257, 74);
    for (const bool exhaustive : {false, true}) {
        SCOPED_TRACE(exhaustive);
        // A fresh capture per build keeps each count to one document.
        morvex::testing::log_capture capture;
        const auto document =
            exhaustive ? make_exhaustive_product_document("USB-KVN140", vendor, "m", true, false, chips, {}, {}, {})
                       : make_product_document("USB-KVN140", vendor, "m", true, false, chips);
        // json::object() is an empty object, so channels must be present as an empty object rather
        // than null.
        EXPECT_EQ(document["channels"], json::object());
        EXPECT_EQ(document["model"], "m");
        EXPECT_EQ(document["info"]["sku"], "401238");
        EXPECT_EQ(count_lines(capture, "has no API v1 channel name set"), 0u);
        // A warning tag appears, and the message names the product, the channel count and the
        // limit.
        EXPECT_TRUE(capture.contains("[warning] "));
        EXPECT_TRUE(capture.contains("product_name(USB-KVN140) has (257) channels, more than (256)"));
    }
}

// Every product of the table, described with one chip per listed channel: the documents carry
// the table's names, keys and flags, and the plain one leaves out exactly the internal channels.
TEST(product_document, every_product_carries_its_table_entries) {
    // product_channels maps each product name to its table channels; the chip ids are all 0, so
    // every name, type and flag checked below must come from the table, not from a chip.
    for (const auto& [product, channels] : morvex::protocol::product_channels) {
        SCOPED_TRACE(product);
        const std::vector<std::uint16_t> chips(channels.size(), 0);
        const auto plain = make_product_document(product, vendor, product + "/v1", true, false, chips);
        const auto exhaustive =
            make_exhaustive_product_document(product, vendor, product + "/v1", true, false, chips, {}, {}, {});
        // at() throws for a product with channels but no key list, which fails the test.
        const auto& keys = morvex::protocol::product_channel_keys.at(product);
        std::size_t visible = 0;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // ASSERT stops this product at the first missing key, so the lookups below never read
            // an absent member.
            ASSERT_TRUE(exhaustive["channels"].contains(keys[i])) << keys[i];
            const auto& channel = exhaustive["channels"][keys[i]];
            EXPECT_EQ(channel["label"], keys[i]);
            EXPECT_EQ(channel["description"], channels[i].name);
            EXPECT_EQ(channel["type"], channels[i].quantity);
            EXPECT_EQ(channel["details"]["internal"], channels[i].is_internal);
            EXPECT_EQ(channel["details"]["private"], channels[i].is_private);
            EXPECT_EQ(channel["details"]["removable"], channels[i].is_removable);
            // The plain document shows a channel exactly when its table entry is not internal.
            EXPECT_EQ(plain["channels"].contains(keys[i]), !channels[i].is_internal);
            visible += channels[i].is_internal ? 0 : 1;
        }
        // Equal sizes also need the keys of one product to be distinct, since a repeated key would
        // merge two channels into one member.
        EXPECT_EQ(exhaustive["channels"].size(), channels.size());
        EXPECT_EQ(plain["channels"].size(), visible);
        // The part number in info must match product_skus for every product.
        EXPECT_EQ(exhaustive["info"]["sku"], morvex::protocol::product_skus.at(product));
    }
}

// nlohmann::json keeps object members in a sorted map by default, so dump writes keys
// alphabetically: channels, info and model at the top, description before details inside a
// channel, usb before vcp.
TEST(product_document, members_come_out_in_sorted_order) {
    const auto document = make_exhaustive_product_document("USB-KVN140", vendor, "m", true, true, {74}, {}, {}, {});
    // dump() with no indent writes no spaces, which the expected prefix and suffix rely on.
    const std::string text = document.dump();
    // The prefix pins the order down to the first detail flag, and the suffix pins the members of
    // info and the final model.
    EXPECT_TRUE(text.starts_with(R"({"channels":{"co2":{"description":"CO2","details":{"has_asc_support":true,)"));
    EXPECT_TRUE(text.ends_with(R"("info":{"interfaces":{"usb":"veskousb","vcp":"veskovcp"},"name":"USB-KVN140",)"
                               R"("sku":"401238","vendor":"Morvex technologies inc."},"model":"m"})"));
}

}  // namespace
