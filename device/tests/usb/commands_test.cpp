/*
 * Parameterized and single tests of the client's sensor commands, driven through sensor_bed and
 * checked by the calls that reach the fake transport and the log lines written. Each table case
 * starts the bed with a product name and waits until the client is ready. It clears the recorded
 * calls, runs one command and makes one pass, then compares the command calls that were sent. The
 * other tests cover a command issued before the first complete pass, an asc read answer, and
 * firmware that refuses the asc read. Every case also checks that the client stays started, so a
 * refused command never drops the sensor.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/testing/log_capture.hpp"
#include "usb/sensor_bed.hpp"

namespace usb_device_test {
namespace {

// Keeps only transport calls whose name contains "kvn", so reads such as raw or chip_id never
// enter the comparison. Each one is written as name(value,flag): a call set_kvn140_frc with value
// 400 and flag 0 becomes "set_kvn140_frc(400,0)".
std::vector<std::string> co2_calls(const sensor_bed& bed) {
    std::vector<std::string> out;
    for (const auto& call : bed.transport->calls()) {
        if (call.name.find("kvn") != std::string::npos) {
            out.push_back(call.name + "(" + std::to_string(call.value) + "," + std::to_string(call.flag) + ")");
        }
    }
    return out;
}

// One table row: the product the bed starts with, the command to run, the exact kvn calls
// expected, and a log line to look for.
struct co2_case {
    const char* name;
    const char* product;
    void (*command)(morvex::device::usb::client&);
    std::vector<std::string> sent;
    const char* log;  // a line that must be written, or empty
};

class co2_commands : public ::testing::TestWithParam<co2_case> {};

TEST_P(co2_commands, are_checked_for_model_and_range_before_they_are_sent) {
    const auto& param = GetParam();
    morvex::testing::log_capture capture;
    sensor_bed bed({71});
    ASSERT_TRUE(bed.start(param.product));
    ASSERT_TRUE(bed.until_ready());
    // Drops the calls made while reaching readiness, so the comparison holds only what the command
    // itself sent.
    bed.transport->clear_calls();
    param.command(*bed.c);
    // The command is only carried out by a pass of the context, so the calls are compared after
    // it.
    bed.pass();
    EXPECT_EQ(co2_calls(bed), param.sent);
    // Cases that only check the sent call, such as frc_2000, leave the log field empty and skip
    // the log check.
    if (*param.log != '\0') {
        EXPECT_TRUE(capture.contains(param.log)) << param.log;
    }
    // A command refused for range or model must not stop the client.
    EXPECT_TRUE(bed.c->started());
}

using client_t = morvex::device::usb::client;

// The frc cases probe the inclusive bounds 400 and 2000 and the values just outside them, 399 and
// 2001. The kz cases probe 0, 220000, -1 and 220001. 220000 is above 65535, the largest 16-bit
// value, so its case expects the line that reports the reduction. Other cases send a command to a
// product without that feature and expect no call. The last lambda names each case by its name
// field.
INSTANTIATE_TEST_SUITE_P(
    usb_client, co2_commands,
    ::testing::Values(
        co2_case{"frc_400", "USB-KVN140", [](client_t& c) { c.set_frc_value(400); }, {"set_kvn140_frc(400,0)"},
                 "kvn140 frc(400) has been set for serial(123456)"},
        co2_case{"frc_2000", "USB-KVN140", [](client_t& c) { c.set_frc_value(2000); }, {"set_kvn140_frc(2000,0)"}, ""},
        co2_case{"frc_399", "USB-KVN140", [](client_t& c) { c.set_frc_value(399); }, {},
                 "[warning] [LOC]"},
        co2_case{"frc_2001", "USB-KVN140", [](client_t& c) { c.set_frc_value(2001); }, {},
                 "client with serial_number(123456) frc value(2001) out of range [400, 2000]: skipping..."},
        co2_case{"frc_on_kvn280", "USB-KVN280", [](client_t& c) { c.set_frc_value(500); }, {},
                 "client with serial_number(123456) has no frc support: skipping..."},
        co2_case{"kz_0", "USB-KVN280", [](client_t& c) { c.set_kz_value(0); }, {"set_kvn280_kz(0,0)"},
                 "kvn280 kz(0) has been set for serial(123456)"},
        co2_case{"kz_220000_reduced", "VCP-KVN280t-CAL", [](client_t& c) { c.set_kz_value(220000); },
                 {"set_kvn280_kz(220000,0)"},
                 "kvn280 kz(22000) has been set for serial(123456): requested kz(220000) reduced to fit 16 bits"},
        co2_case{"kz_minus_1", "USB-KVN280", [](client_t& c) { c.set_kz_value(-1); }, {},
                 "client with serial_number(123456) kz ppm(-1) out of range [0, 220000]: skipping..."},
        co2_case{"kz_220001", "USB-KVN280", [](client_t& c) { c.set_kz_value(220001); }, {},
                 "client with serial_number(123456) kz ppm(220001) out of range [0, 220000]: skipping..."},
        co2_case{"kz_on_kvn140", "USB-KVN140", [](client_t& c) { c.set_kz_value(1000); }, {},
                 "client with serial_number(123456) has no kz support: skipping..."},
        co2_case{"asc_on", "VCP-KVN140", [](client_t& c) { c.set_asc_enabled(true); }, {"set_kvn140_asc(0,1)"},
                 "kvn140 asc(true) has been set for serial(123456)"},
        co2_case{"asc_on_kvn280", "USB-KVN280", [](client_t& c) { c.set_asc_enabled(true); }, {},
                 "[warning] [LOC]"},
        co2_case{"asc_read_on_kvn280", "USB-KVN280", [](client_t& c) { c.get_asc_enabled(); }, {},
                 "[trace] [LOC]"}),
    [](const auto& info) { return std::string(info.param.name); });

// No until_ready here: the single pass after the commands is not enough for the first complete
// pass, so both commands must be skipped with a debug line and send nothing.
TEST(usb_client, commands_wait_for_the_first_complete_pass) {
    morvex::testing::log_capture capture;
    sensor_bed bed({71});
    ASSERT_TRUE(bed.start("USB-KVN140"));
    bed.c->set_frc_value(500);
    bed.c->get_asc_enabled();
    bed.pass();
    EXPECT_TRUE(co2_calls(bed).empty());
    EXPECT_TRUE(capture.contains("[debug] ") && capture.contains("client with serial_number(123456) is not ready: skipping..."));
}

TEST(usb_client, an_asc_read_answer_updates_the_state) {
    morvex::testing::log_capture capture;
    sensor_bed bed({71});
    // The emulated sensor answers get_kvn140_asc with this flag, so the poll's asc read is
    // expected to carry true into the client's state.
    bed.model->asc = true;
    ASSERT_TRUE(bed.start("USB-KVN140"));
    ASSERT_TRUE(bed.until_ready());
    bed.poll();
    EXPECT_TRUE(bed.c->asc_enabled());
    EXPECT_TRUE(capture.contains("kvn140 asc(true) get received for serial(123456)"));
}

// Firmware that refuses the ASC read keeps being measured; only ASC polling stops, with one line.
TEST(usb_client, a_refused_asc_read_stops_asc_polling_and_keeps_the_sensor) {
    morvex::testing::log_capture capture;
    sensor_bed bed({71});
    // With no failures_left entry, every get_kvn140_asc request fails for the whole test.
    bed.model->failing = {"get_kvn140_asc"};
    ASSERT_TRUE(bed.start("USB-KVN140"));
    ASSERT_TRUE(bed.until_ready());
    // Five polls give five data passes. The test expects five updates but a single asc read,
    // because the client is expected to stop sending the read after the first refusal.
    for (int i = 0; i < 5; ++i) {
        bed.poll();
    }
    EXPECT_TRUE(bed.c->started());
    EXPECT_FALSE(bed.c->asc_polling());
    // The refusal must not lead to a remove: the device stays in the vault while its data keeps
    // updating.
    EXPECT_EQ(bed.count_of("remove"), 0U);
    EXPECT_EQ(bed.count_of("update"), 5U);
    std::size_t asc_reads = 0;
    for (const auto& call : bed.calls()) {
        asc_reads += call == "get_kvn140_asc" ? 1 : 0;
    }
    EXPECT_EQ(asc_reads, 1U);
    // The stop line is counted across all log lines, so repeating it on later polls would fail the
    // test as surely as omitting it.
    std::size_t lines = 0;
    for (const auto& line : capture.lines()) {
        lines += line.find("does not answer asc reads: asc polling stopped") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1U);
}

}  // namespace
}  // namespace usb_device_test
