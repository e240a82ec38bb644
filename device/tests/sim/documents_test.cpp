// The documents and patches of both simulated models, against golden JSON.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/sim/documents.hpp"
#include "morvex/protocol/api_v1/product_document.hpp"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using namespace morvex::device::sim::utils;

// Builds one channel reading with a fixed timestamp, so the golden texts below can spell the same
// timestamp out verbatim.
json value(double magnitude, const char* unit) {
    return {{"magnitude", magnitude}, {"timestamp", "2024-05-06T07:08:09.045Z"}, {"unit", unit}};
}

const json gos360_values = {{"temperature", value(21.5, "°C")}};

// Every channel but humidex: a missing value is written as null and patched not at all.
const json wyl520_values = {
    {"atmospheric_pressure", value(101000, "Pa")}, {"temperature", value(22, "°C")},
    {"relative_humidity", value(45, "%")},         {"dew_point", value(9.5, "°C")},
    {"heat_index", value(21.8, "°C")},             {"altitude", value(27.4, "m")},
};

// The golden GOS360 device document. period_ms comes from the milliseconds argument (50), and
// value is copied from the values input. Both protocol flags and null connections are fixed. The
// model name gains a "/v1" suffix.
const char* const gos360_device = R"({
    "channel_list": ["temperature"],
    "channels": {
        "temperature": {"period_ms": 50, "value": {"magnitude": 21.5, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "°C"}}
    },
    "config": {"protocol": {"usb": false, "vcp": true}},
    "connections": {"usb": null, "vcp": null},
    "info": {"firmware_version_major": 0, "firmware_version_minor": 0, "product": "VCP-GOS360",
             "serial": "SIM0001", "vendor": "Morvex technologies inc."},
    "model": "VCP-GOS360/v1"
})";

// The exhaustive form adds, per channel, an uncalibrated_value equal to value and a null
// user_calibration.
const char* const gos360_exhaustive_device = R"({
    "channel_list": ["temperature"],
    "channels": {
        "temperature": {"period_ms": 50,
                        "uncalibrated_value": {"magnitude": 21.5, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "°C"},
                        "user_calibration": null,
                        "value": {"magnitude": 21.5, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "°C"}}
    },
    "config": {"protocol": {"usb": false, "vcp": true}},
    "connections": {"usb": null, "vcp": null},
    "info": {"firmware_version_major": 0, "firmware_version_minor": 0, "product": "VCP-GOS360",
             "serial": "SIM0001", "vendor": "Morvex technologies inc."},
    "model": "VCP-GOS360/v1"
})";

// The plain patch holds one replace per channel that has a reading, aimed at its value.
const char* const gos360_patch = R"([
    {"op": "replace", "path": "/channels/temperature/value",
     "value": {"magnitude": 21.5, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "°C"}}
])";

// The exhaustive patch follows each value replace with an uncalibrated_value replace carrying the
// same reading, value first.
const char* const gos360_exhaustive_patch = R"([
    {"op": "replace", "path": "/channels/temperature/value",
     "value": {"magnitude": 21.5, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "°C"}},
    {"op": "replace", "path": "/channels/temperature/uncalibrated_value",
     "value": {"magnitude": 21.5, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "°C"}}
])";

// humidex appears in both channel_list and channels with a null value, because wyl520_values has
// no entry for it. channel_list keeps the model's order (pressure first), while json objects
// compare by content, so the alphabetical layout of channels here does not matter.
const char* const wyl520_device = R"({
    "channel_list": ["atmospheric_pressure", "temperature", "relative_humidity", "dew_point", "humidex",
                     "heat_index", "altitude"],
    "channels": {
        "altitude": {"period_ms": 100, "value": {"magnitude": 27.4, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "m"}},
        "atmospheric_pressure": {"period_ms": 100, "value": {"magnitude": 101000, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "Pa"}},
        "dew_point": {"period_ms": 100, "value": {"magnitude": 9.5, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "°C"}},
        "heat_index": {"period_ms": 100, "value": {"magnitude": 21.8, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "°C"}},
        "humidex": {"period_ms": 100, "value": null},
        "relative_humidity": {"period_ms": 100, "value": {"magnitude": 45, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "%"}},
        "temperature": {"period_ms": 100, "value": {"magnitude": 22, "timestamp": "2024-05-06T07:08:09.045Z", "unit": "°C"}}
    },
    "config": {"protocol": {"usb": false, "vcp": true}},
    "connections": {"usb": null, "vcp": null},
    "info": {"firmware_version_major": 0, "firmware_version_minor": 0, "product": "VCP-WYL520",
             "serial": "SIM0002", "vendor": "Morvex technologies inc."},
    "model": "VCP-WYL520/v1"
})";

// The measured channel is marked virtual false, which lines up with get_real_channel_keys
// returning it.
const char* const gos360_product = R"({
    "channels": {
        "temperature": {"description": "Temperature", "details": {"virtual": false}, "label": "temperature",
                        "type": "Temperature", "unit": "°C"}
    },
    "info": {"interfaces": {"usb": "veskousb", "vcp": "veskovcp"}, "name": "VCP-GOS360", "sku": "401322",
             "vendor": "Morvex technologies inc."},
    "model": "VCP-GOS360/v1"
})";

// Four channels are virtual here: altitude, dew_point, heat_index and humidex. relative_humidity's
// product unit is "%RH", while the device document carries whatever unit the reading supplied
// ("%").
const char* const wyl520_product = R"({
    "channels": {
        "altitude": {"description": "Altitude", "details": {"virtual": true}, "label": "altitude", "type": "Altitude", "unit": "m"},
        "atmospheric_pressure": {"description": "Atmospheric pressure", "details": {"virtual": false},
                                 "label": "atmospheric_pressure", "type": "Pressure", "unit": "Pa"},
        "dew_point": {"description": "Dew point", "details": {"virtual": true}, "label": "dew_point", "type": "Temperature", "unit": "°C"},
        "heat_index": {"description": "Heat index", "details": {"virtual": true}, "label": "heat_index", "type": "Temperature", "unit": "°C"},
        "humidex": {"description": "Humidex", "details": {"virtual": true}, "label": "humidex", "type": "Temperature", "unit": "°C"},
        "relative_humidity": {"description": "Relative humidity", "details": {"virtual": false},
                              "label": "relative_humidity", "type": "Humidity", "unit": "%RH"},
        "temperature": {"description": "Temperature", "details": {"virtual": false}, "label": "temperature",
                        "type": "Temperature", "unit": "°C"}
    },
    "info": {"interfaces": {"usb": "veskousb", "vcp": "veskovcp"}, "name": "VCP-WYL520", "sku": "402001",
             "vendor": "Morvex technologies inc."},
    "model": "VCP-WYL520/v1"
})";

// Flattens a patch into its paths while checking that each operation is a bare replace with
// exactly op, path and value. EXPECT rather than ASSERT lets every operation be reported.
std::vector<std::string> patch_paths(const json& patch) {
    std::vector<std::string> paths;
    for (const auto& operation : patch) {
        EXPECT_EQ(operation.at("op"), "replace");
        EXPECT_EQ(operation.size(), 3U);
        paths.push_back(operation.at("path"));
    }
    return paths;
}

TEST(sim_documents, gos360_device_documents_and_patches) {
    // json equality is structural, so the raw string's spacing and key order do not affect the
    // comparison.
    EXPECT_EQ(make_device_document("SIM0001", "VCP-GOS360", gos360_values, milliseconds(50)), json::parse(gos360_device));
    EXPECT_EQ(make_exhaustive_device_document("SIM0001", "VCP-GOS360", gos360_values, milliseconds(50)),
              json::parse(gos360_exhaustive_device));
    EXPECT_EQ(make_device_patch("VCP-GOS360", gos360_values), json::parse(gos360_patch));
    EXPECT_EQ(make_exhaustive_device_patch("VCP-GOS360", gos360_values), json::parse(gos360_exhaustive_patch));
}

TEST(sim_documents, wyl520_device_documents_and_patches) {
    const json device = make_device_document("SIM0002", "VCP-WYL520", wyl520_values, milliseconds(100));
    EXPECT_EQ(device, json::parse(wyl520_device));

    // The exhaustive form: each channel also has its uncalibrated copy and no user calibration.
    json exhaustive = json::parse(wyl520_device);
    // Iterating a json object by reference visits its values, so each channel is edited in place.
    // humidex's null value is copied into its uncalibrated_value too.
    for (auto& channel : exhaustive["channels"]) {
        channel["uncalibrated_value"] = channel["value"];
        channel["user_calibration"] = nullptr;
    }
    EXPECT_EQ(make_exhaustive_device_document("SIM0002", "VCP-WYL520", wyl520_values, milliseconds(100)), exhaustive);
    // Confirms on the expected document that a channel with no reading stays null in both value
    // and uncalibrated_value.
    EXPECT_TRUE(exhaustive.at("/channels/humidex/uncalibrated_value"_json_pointer).is_null());

    const json patch = make_device_patch("VCP-WYL520", wyl520_values);
    const std::vector<std::string> paths{
        "/channels/atmospheric_pressure/value", "/channels/temperature/value", "/channels/relative_humidity/value",
        "/channels/dew_point/value",           "/channels/heat_index/value",  "/channels/altitude/value"};
    // Paths follow channel_list order, not alphabetical order, and skip humidex, giving six
    // operations for seven channels.
    EXPECT_EQ(patch_paths(patch), paths);
    // Index 1 is temperature, the second channel in channel_list. This shows the reading is placed
    // into the patch unchanged.
    EXPECT_EQ(patch.at(1).at("value"), wyl520_values.at("temperature"));

    const json exhaustive_patch = make_exhaustive_device_patch("VCP-WYL520", wyl520_values);
    std::vector<std::string> exhaustive_paths;
    for (const auto& path : paths) {
        exhaustive_paths.push_back(path);
        // Dropping the last five characters removes "value": "/channels/temperature/value" becomes
        // "/channels/temperature/", which then becomes "/channels/temperature/uncalibrated_value".
        exhaustive_paths.push_back(path.substr(0, path.size() - 5) + "uncalibrated_value");
    }
    EXPECT_EQ(patch_paths(exhaustive_patch), exhaustive_paths);
    for (std::size_t i = 0; i < exhaustive_patch.size(); ++i) {
        // Operations come in pairs, so i / 2 maps exhaustive entries 0 and 1 to plain entry 0,
        // entries 2 and 3 to entry 1, and so on.
        EXPECT_EQ(exhaustive_patch.at(i).at("value"), patch.at(i / 2).at("value"));
    }
}

TEST(sim_documents, patches_of_no_values_are_empty) {
    // An empty object, an array, null and an object with no known channel key all yield an empty
    // array rather than an error, for both models.
    for (const json& values : {json::object(), json::array(), json(nullptr), json{{"unknown", 1}}}) {
        EXPECT_EQ(make_device_patch("VCP-WYL520", values), json::array()) << values.dump();
        EXPECT_EQ(make_exhaustive_device_patch("VCP-GOS360", values), json::array()) << values.dump();
    }
    // With no values every channel is listed, with a null value.
    const json device = make_device_document("SIM0009", "VCP-GOS360", json::object(), milliseconds(50));
    // A device document built from no values still lists every channel of the model, with a null
    // value.
    EXPECT_TRUE(device.at("/channels/temperature/value"_json_pointer).is_null());
}

TEST(sim_documents, product_documents_come_from_the_catalogue_with_both_interfaces) {
    const struct {
        const char* model;
        std::vector<std::uint16_t> chip_ids;
        const char* golden;
    } cases[] = {
        {"VCP-GOS360", {52}, gos360_product},
        {"VCP-WYL520", {21, 32, 25, 256, 257, 258, 262}, wyl520_product},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The expected model string is the name plus "/v1", e.g. "VCP-GOS360/v1".
        const std::string model = std::string(c.model) + "/v1";
        EXPECT_EQ(make_product_document(c.model),
                  morvex::protocol::api_v1::make_product_document(c.model, "Morvex technologies inc.", model, true,
                                                                  true, c.chip_ids));
        // One false per chip id, passed three times to the exhaustive protocol builder. The sizes
        // must match chip_ids.
        const std::vector<bool> none(c.chip_ids.size(), false);
        EXPECT_EQ(make_exhaustive_product_document(c.model),
                  morvex::protocol::api_v1::make_exhaustive_product_document(
                      c.model, "Morvex technologies inc.", model, true, true, c.chip_ids, none, none, none));
        // Beyond matching the protocol builder, the golden text pins the catalogue output to
        // concrete values such as sku and channel units.
        EXPECT_EQ(make_product_document(c.model), json::parse(c.golden));
    }
}

TEST(sim_documents, builders_refuse_a_model_outside_the_catalogue) {
    // Every builder throws std::out_of_range for a model outside the catalogue, even with no
    // values to place.
    EXPECT_THROW(make_device_document("SIM0001", "VCP-NONE", json::object(), milliseconds(50)), std::out_of_range);
    EXPECT_THROW(make_exhaustive_device_document("SIM0001", "VCP-NONE", json::object(), milliseconds(50)),
                 std::out_of_range);
    EXPECT_THROW(make_device_patch("VCP-NONE", json::object()), std::out_of_range);
    EXPECT_THROW(make_exhaustive_device_patch("VCP-NONE", json::object()), std::out_of_range);
}

struct model_case {
    const char* model;
    std::vector<std::uint16_t> chip_ids;
    bool supported;
    std::vector<std::string> real_keys;
};

TEST(sim_models, lookups) {
    // Unsupported names, including a suffixed variant, another prefix and the empty string, give
    // empty chip ids and empty real channel keys instead of throwing. Real keys are the
    // non-virtual channels in channel_list order.
    const model_case cases[] = {
        {"VCP-GOS360", {52}, true, {"temperature"}},
        {"VCP-WYL520", {21, 32, 25, 256, 257, 258, 262}, true,
         {"atmospheric_pressure", "temperature", "relative_humidity"}},
        {"VCP-GOS360-CAL", {}, false, {}},
        {"USB-GOS360", {}, false, {}},
        {"", {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(get_chip_ids(c.model), c.chip_ids);
        EXPECT_EQ(is_supported_model(c.model), c.supported);
        EXPECT_EQ(get_real_channel_keys(c.model), c.real_keys);
    }
}

}  // namespace
