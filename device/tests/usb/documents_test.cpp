#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/testing/files.hpp"
#include "usb/sensor_bed.hpp"

namespace usb_device_test {
namespace {

using nlohmann::json;

// Every "timestamp" in a document or patch as one fixed text, so that documents compare whole.
json without_time(json j) {
    if (j.is_object()) {
        for (auto& [key, value] : j.items()) {
            value = key == "timestamp" && value.is_string() ? json("T") : without_time(value);
        }
    } else if (j.is_array()) {
        for (auto& value : j) {
            value = without_time(value);
        }
    }
    return j;
}

std::string golden_path(const std::string& name) {
    return std::string(MORVEX_SOURCE_DIR) + "/device/tests/usb/golden/" + name + ".json";
}

// The add and the first update of one sensor against the stored documents; with
// MORVEX_UPDATE_GOLDEN set the stored ones are rewritten instead.
void expect_golden(const std::string& name, sensor_bed& bed, const std::string& product) {
    ASSERT_TRUE(bed.start(product));
    ASSERT_TRUE(bed.until_ready());
    bed.poll();
    const auto calls = bed.vault.calls();
    ASSERT_EQ(calls.size(), 2U);
    const json actual = without_time(json{{"add", calls[0].documents}, {"update", calls[1].patches}});
    if (std::getenv("MORVEX_UPDATE_GOLDEN") != nullptr) {
        morvex::testing::write_text(golden_path(name), actual.dump(2) + "\n");
        return;
    }
    const json expected = json::parse(morvex::testing::read_text(golden_path(name)));
    EXPECT_EQ(actual, expected) << actual.dump(2);
}

// Temperature with one user-calibration point, humidity without user calibration, and the
// virtual channels they give.
TEST(usb_documents, golden_sensor_with_user_calibration_and_virtual_channels) {
    sensor_bed bed({32, 25});
    bed.model->raw[0] = {0x66, 0x66};
    bed.model->raw[1] = {0x80, 0x00};
    bed.model->user_calibration[0] = {morvex::protocol::point{20.0, 21.0}, morvex::protocol::point{},
                                      morvex::protocol::point{}};
    bed.model->without_user_calibration = {1};
    expect_golden("mock210", bed, "USB-MOCK210");
}

// A product the table lacks: channel names from the chips' display names ("/" escaped as "~1"
// in every path), an internal channel kept out of the device document and its patch, an empty
// channel dropped, and a chip without converter shown as an error.
TEST(usb_documents, golden_unknown_product_with_slashes_internal_and_unknown_chips) {
    sensor_bed bed({3, 255, 176, 254});
    bed.model->without_user_calibration = {0, 2, 3};
    expect_golden("unknown_product", bed, "VCP-NOTINTABLE");
}

TEST(usb_documents, nothing_is_built_before_the_first_complete_pass) {
    sensor_bed bed({32});
    json device = 1;
    json exhaustive = 1;
    bed.c->device_to_json(device, exhaustive);
    EXPECT_EQ(device, json::object());
    EXPECT_EQ(exhaustive, json::object());
    bed.c->device_to_json_patch(device, exhaustive);
    EXPECT_EQ(device, json::array());
    EXPECT_EQ(exhaustive, json::array());
}

// Values are shown in the configured default unit of their category.
TEST(usb_documents, values_are_converted_to_the_default_unit_and_points_too_when_all_convert) {
    sensor_bed bed({32});
    bed.model->raw[0] = {0x66, 0x66};
    bed.model->user_calibration[0] = {morvex::protocol::point{20.0, 21.0}, morvex::protocol::point{30.0, 31.0},
                                      morvex::protocol::point{40.0, 41.0}};
    auto handle = bed.vault.handle();
    // Temperatures in °F (unit 0x02 in the temperature category).
    handle.default_unit = [](std::uint8_t unit) -> std::uint8_t { return unit == 0x01 ? 0x02 : 0xFF; };
    bed.c = std::make_shared<morvex::device::usb::client>(handle, bed.bus.ctx(), 50ms, 100ms, "123456", false, 3,
                                                          101325.0);
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    const auto exhaustive = bed.vault.calls().front().documents[2];
    const auto& channel = exhaustive["channels"]["SHT31 Temperature"];
    EXPECT_EQ(channel["value"]["unit"], "°F");
    EXPECT_NEAR(channel["uncalibrated_value"]["magnitude"].get<double>(), 77.0, 1e-3);
    EXPECT_EQ(channel["user_calibration"]["unit"], "°F");
    EXPECT_NEAR(channel["user_calibration"]["points"][0]["x"].get<double>(), 68.0, 1e-9);
}

}  // namespace
}  // namespace usb_device_test
