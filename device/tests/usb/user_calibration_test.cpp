/*
 * Tests how a USB sensor client checks user calibration requests, queues them and writes them to
 * the sensor during a pass. Each test builds a sensor bed from a list of chip bytes, starts it and
 * waits until it is ready. It then issues set_user_calibration or clear_all_user_calibration and
 * runs one pass with pass(). Finally it compares the transport's recorded writes, as rendered by
 * writes(), with the expected sequence and reads the client's pending and in-progress flags.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "morvex/testing/log_capture.hpp"
#include "usb/sensor_bed.hpp"

namespace usb_device_test {
namespace {

using morvex::protocol::point;

// The writes as "name(channel,index,x|coefficient)".
std::vector<std::string> writes(const sensor_bed& bed) {
    // Keeps only the three calibration write kinds, in call order. fmt prints 20.0 as "20" and an
    // unused slot's NaN as "nan", which is why the expected strings read that way.
    std::vector<std::string> out;
    for (const auto& call : bed.transport->calls()) {
        if (call.name == "set_legacy_user_calibration" || call.name == "set_user_calibration_points") {
            out.push_back(fmt::format("{}({},{},{})", call.name, call.channel, call.index, call.x));
        } else if (call.name == "set_user_calibration_coeffs") {
            out.push_back(fmt::format("coeffs({},{},{})", call.channel, call.index, call.x));
        }
    }
    return out;
}

constexpr std::uint8_t celsius = 0x01;
constexpr std::uint8_t fahrenheit = 0x02;
constexpr std::uint8_t relative_humidity = 0x04;

// Transport calls are cleared after startup, so writes() in each test sees only what the test body
// caused.
struct ready_sensor : sensor_bed {
    explicit ready_sensor(std::vector<std::uint8_t> chips) : sensor_bed(std::move(chips)) {
        EXPECT_TRUE(start());
        EXPECT_TRUE(until_ready());
        transport->clear_calls();
    }
};

TEST(usb_user_calibration, one_point_is_written_at_once_in_the_legacy_family) {
    ready_sensor bed({32, 25});
    ASSERT_TRUE(bed.c->set_user_calibration("SHT31 Temperature", celsius, point{20.0, 21.5}));
    // One point gives a pure offset: 21.5 - 20.0 = 1.5 in slot 0, gain 1.0 in slot 1 and 0.0 in
    // slot 2. The coefficients are readable before pass() runs.
    const auto& coeffs = bed.c->pending_user_calibration_coeffs()[0];
    EXPECT_DOUBLE_EQ(coeffs[0], 1.5);
    EXPECT_DOUBLE_EQ(coeffs[1], 1.0);
    EXPECT_DOUBLE_EQ(coeffs[2], 0.0);
    EXPECT_TRUE(bed.c->user_calibration_in_progress());
    bed.pass();
    // The legacy write carries the point's x in slot 0 and NaN in the two unused slots.
    EXPECT_EQ(writes(bed), (std::vector<std::string>{"set_legacy_user_calibration(0,0,20)",
                                                     "set_legacy_user_calibration(0,1,nan)",
                                                     "set_legacy_user_calibration(0,2,nan)"}));
    EXPECT_FALSE(bed.c->user_calibration_in_progress());
    EXPECT_TRUE(bed.c->legacy_user_calibration());
}

// A sensor that refuses the legacy write is written again from that channel's first point in
// the newer family, three points and three coefficients, and keeps that family.
TEST(usb_user_calibration, a_refused_legacy_write_falls_back_to_points_and_coefficients) {
    ready_sensor bed({32, 25});
    // The model refuses every call with this name.
    bed.model->failing = {"set_legacy_user_calibration"};
    ASSERT_TRUE(bed.c->set_user_calibration("SHT31 Temperature", celsius, point{20.0, 21.0}, point{30.0, 32.0}));
    bed.pass();
    // The two points give a slope of (32 - 21) / (30 - 20) = 1.1 and an offset of 21 - 1.1 * 20 =
    // -1, hence coeffs -1, 1.1, 0. The third point slot is NaN.
    EXPECT_EQ(writes(bed), (std::vector<std::string>{
                               "set_legacy_user_calibration(0,0,20)", "set_user_calibration_points(0,0,20)",
                               "set_user_calibration_points(0,1,30)", "set_user_calibration_points(0,2,nan)",
                               "coeffs(0,0,-1)", "coeffs(0,1,1.1)", "coeffs(0,2,0)"}));
    EXPECT_FALSE(bed.c->legacy_user_calibration());
    EXPECT_TRUE(bed.c->started());
    bed.transport->clear_calls();
    ASSERT_TRUE(bed.c->clear_all_user_calibration());
    bed.pass();
    // After the fallback, clearing goes straight to the points family, with NaN as the cleared x.
    EXPECT_EQ(writes(bed).front(), "set_user_calibration_points(0,0,nan)");
}

TEST(usb_user_calibration, requests_wait_for_the_running_pass) {
    ready_sensor bed({32, 25});
    // Starts a data pass, so the request below is queued as pending rather than started.
    bed.c->get_data();
    ASSERT_TRUE(bed.c->getting_data());
    ASSERT_TRUE(bed.c->set_user_calibration("SHT31 Temperature", celsius, point{20.0, 21.0}));
    EXPECT_TRUE(bed.c->user_calibration_pending());
    EXPECT_FALSE(bed.c->user_calibration_in_progress());
    bed.pass();
    // The pass ended first, then its end promoted the request.
    const auto calls = bed.calls();
    // This list comes from bed.calls(), whose format differs from writes(). A "raw(1)" call must
    // appear before the first legacy write.
    const auto first_write = std::find(calls.begin(), calls.end(), "set_legacy_user_calibration(0)");
    ASSERT_NE(first_write, calls.end());
    EXPECT_NE(std::find(calls.begin(), first_write, "raw(1)"), first_write);
    EXPECT_FALSE(bed.c->user_calibration_pending());
}

// Points in the channel's own unit pass unchanged, relative humidity included; a real change of
// unit converts them, and a unit of another category is refused.
struct unit_case {
    const char* name;
    const char* channel;
    std::uint8_t unit;
    bool accepted;
    double stored_x;
};

class user_calibration_units : public ::testing::TestWithParam<unit_case> {};

// Each case puts the point 50 -> 55 on a channel in a given unit. It checks either the stored x or
// the logged refusal.
TEST_P(user_calibration_units, convert_points_to_the_channel_unit) {
    const auto& param = GetParam();
    morvex::testing::log_capture capture;
    ready_sensor bed({32, 25});
    // The running pass keeps the request pending, so pending_user_calibration_points can be read.
    bed.c->get_data();  // keeps the request pending, where it can be read
    EXPECT_EQ(bed.c->set_user_calibration(param.channel, param.unit, point{50.0, 55.0}), param.accepted);
    if (param.accepted) {
        // Slot 0 holds the temperature channel and slot 1 the humidity channel.
        EXPECT_NEAR(bed.c->pending_user_calibration_points()[param.channel == std::string("SHT31 Temperature") ? 0 : 1][0].x,
                    param.stored_x, 1e-9);
    } else {
        // A refused conversion logs the point index and channel, and leaves nothing pending.
        EXPECT_TRUE(capture.contains(fmt::format("client with serial_number(123456) failed to convert point 0 for "
                                                 "channel_name({})",
                                                 param.channel)));
        EXPECT_FALSE(bed.c->user_calibration_pending());
    }
}

INSTANTIATE_TEST_SUITE_P(
    usb_client, user_calibration_units,
    ::testing::Values(unit_case{"celsius", "SHT31 Temperature", celsius, true, 50.0},
                      unit_case{"fahrenheit", "SHT31 Temperature", fahrenheit, true, 10.0},
                      unit_case{"humidity_in_its_unit", "SHT31 Relative Humidity", relative_humidity, true, 50.0},
                      unit_case{"humidity_in_celsius", "SHT31 Relative Humidity", celsius, false, 0.0},
                      unit_case{"temperature_in_humidity", "SHT31 Temperature", relative_humidity, false, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(usb_user_calibration, refusals_change_nothing) {
    morvex::testing::log_capture capture;
    sensor_bed bed({32, 25});
    // Channel 1 is set to lack user calibration before start(), so the client sees this when it
    // starts.
    bed.model->without_user_calibration = {1};
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    bed.transport->clear_calls();
    // An unknown channel name and an unsupported channel are both refused at request time, and
    // each logs a skip line.
    EXPECT_FALSE(bed.c->set_user_calibration("Dew point", celsius, point{1.0, 2.0}));
    EXPECT_TRUE(capture.contains("client with serial_number(123456) channel_name(Dew point) not found: skipping..."));
    EXPECT_FALSE(bed.c->set_user_calibration("SHT31 Relative Humidity", relative_humidity, point{1.0, 2.0}));
    EXPECT_TRUE(capture.contains("client with serial_number(123456) channel_name(SHT31 Relative Humidity) does not "
                                 "support user calibration: skipping..."));
    bed.pass();
    EXPECT_TRUE(writes(bed).empty());
    EXPECT_FALSE(bed.c->user_calibration_pending());
}

// With no channel supporting user calibration, clearing everything returns false and logs nothing.
TEST(usb_user_calibration, clear_all_on_a_sensor_without_user_calibration_is_refused_silently) {
    sensor_bed bed({32, 25});
    bed.model->without_user_calibration = {0, 1};
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    // The capture begins after startup, so only lines from the refusal are counted.
    morvex::testing::log_capture capture;
    EXPECT_FALSE(bed.c->clear_all_user_calibration());
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_FALSE(bed.c->set_user_calibration("SHT31 Temperature", celsius, point{1.0, 2.0}));
}

// Writes name the sensor's own channel index past an empty channel.
TEST(usb_user_calibration, writes_name_the_sensor_channel_past_empty_channels) {
    // Chip byte 255 leaves slot 0 empty, so the temperature channel is sensor channel 1. Every
    // write names index 1, not its position among the client's channels.
    ready_sensor bed({255, 32});
    ASSERT_TRUE(bed.c->set_user_calibration("SHT31 Temperature", celsius, point{20.0, 21.0}));
    bed.pass();
    EXPECT_EQ(writes(bed).size(), 3U);
    EXPECT_EQ(writes(bed).front(), "set_legacy_user_calibration(1,0,20)");
    EXPECT_FALSE(bed.c->user_calibration_in_progress());
}

}  // namespace
}  // namespace usb_device_test
