/*
 * Checks the simulator's built-in device definitions returned by default_devices. It covers the
 * two serials with their models and channel counts, and each numeric setting's value and whether
 * the text stores it as a floating number. It also checks that only the pressure channel carries a
 * wave block, and that each call hands back an independent document.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "morvex/device/sim/utils.hpp"

namespace {

using nlohmann::json;
using morvex::device::sim::utils::default_devices;

TEST(default_devices, holds_the_two_devices_with_their_models_and_channels) {
    const json devices = default_devices();
    ASSERT_TRUE(devices.is_object());
    ASSERT_EQ(devices.size(), 2U);
    EXPECT_EQ(devices.at("SIM0001").at("model"), "VCP-GOS360");
    EXPECT_EQ(devices.at("SIM0002").at("model"), "VCP-WYL520");
    EXPECT_EQ(devices.at("SIM0001").at("channels").size(), 1U);
    EXPECT_EQ(devices.at("SIM0002").at("channels").size(), 3U);
}

// Each row: pointer, expected value, whether the number is floating in the built-in text.
struct number_case {
    // A JSON pointer from the document root: "/SIM0002/channels/temperature/min" walks serial,
    // then channels, then channel name, then field.
    const char* pointer;
    double value;
    // Value and form are separate checks because 18 and 18.0 are equal as doubles. Only
    // is_number_float reveals whether the text wrote a decimal point. For example, SIM0002
    // temperature min is integral while its stddev 1.0 is floating.
    bool floating;
};

const number_case number_cases[] = {
    {"/SIM0001/channels/temperature/min", 15.0, true},
    {"/SIM0001/channels/temperature/max", 30.0, true},
    {"/SIM0001/channels/temperature/mean", 22.0, true},
    {"/SIM0001/channels/temperature/stddev", 2.0, true},
    {"/SIM0001/channels/temperature/period", 30000, false},
    {"/SIM0002/channels/atmospheric_pressure/min", 98000, false},
    {"/SIM0002/channels/atmospheric_pressure/max", 103000, false},
    {"/SIM0002/channels/atmospheric_pressure/mean", 101000, false},
    {"/SIM0002/channels/atmospheric_pressure/stddev", 300, false},
    {"/SIM0002/channels/atmospheric_pressure/period", 30000, false},
    {"/SIM0002/channels/atmospheric_pressure/wave/amplitude", 800, false},
    {"/SIM0002/channels/atmospheric_pressure/wave/period", 600000, false},
    {"/SIM0002/channels/atmospheric_pressure/wave/phase", 0, false},
    {"/SIM0002/channels/temperature/min", 18, false},
    {"/SIM0002/channels/temperature/max", 26, false},
    {"/SIM0002/channels/temperature/mean", 22, false},
    {"/SIM0002/channels/temperature/stddev", 1.0, true},
    {"/SIM0002/channels/temperature/period", 30000, false},
    {"/SIM0002/channels/relative_humidity/min", 30, false},
    {"/SIM0002/channels/relative_humidity/max", 60, false},
    {"/SIM0002/channels/relative_humidity/mean", 45, false},
    {"/SIM0002/channels/relative_humidity/stddev", 2, false},
    {"/SIM0002/channels/relative_humidity/period", 30000, false},
};

TEST(default_devices, numbers_keep_their_value_and_form) {
    const json devices = default_devices();
    for (const auto& c : number_cases) {
        SCOPED_TRACE(c.pointer);
        const json& value = devices.at(json::json_pointer(c.pointer));
        // get<double> also converts integer JSON numbers, so this line compares magnitude only. A
        // period stored as the integer 30000 still equals 30000.0 here.
        EXPECT_EQ(value.get<double>(), c.value);
        EXPECT_EQ(value.is_number_float(), c.floating);
    }
}

TEST(default_devices, only_the_pressure_channel_has_a_wave) {
    const json devices = default_devices();
    EXPECT_FALSE(devices.at(json::json_pointer("/SIM0001/channels/temperature")).contains("wave"));
    EXPECT_FALSE(devices.at(json::json_pointer("/SIM0002/channels/temperature")).contains("wave"));
    EXPECT_FALSE(devices.at(json::json_pointer("/SIM0002/channels/relative_humidity")).contains("wave"));
    // The three wave members are amplitude, period and phase, whose values the number table
    // checks.
    EXPECT_EQ(devices.at(json::json_pointer("/SIM0002/channels/atmospheric_pressure/wave")).size(), 3U);
}

TEST(default_devices, every_call_gives_a_fresh_equal_document) {
    json first = default_devices();
    // Writing into the first result must leave the next call's result untouched. Callers may
    // therefore edit what they get without affecting later calls.
    first["SIM0001"]["model"] = "changed";
    EXPECT_EQ(default_devices().at("SIM0001").at("model"), "VCP-GOS360");
}

}  // namespace
