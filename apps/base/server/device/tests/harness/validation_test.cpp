/*
 * Checks the device configuration validation against default-constructed config records that each
 * case alters in a few fields. A table gives, for each change, the message first_invalid_setting
 * should return, or none when the record passes. Pairs of bad settings show the order of checks:
 * the harness's own checks, then each timer period, then the simulator's check, with only the
 * first failure reported. Further tests check what validate logs: one warning line for a refused
 * record, one warning for a libusb budget not below its interval on a record that still passes,
 * and two lines for a refused simulator setup.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "config/config.hpp"
#include "harness/validation.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using morvex::server::device::config;
using morvex::server::device::first_invalid_setting;
using std::chrono::milliseconds;

// One row of the table: a label shown by SCOPED_TRACE, a change applied to a fresh default record,
// and the exact message expected.
struct validation_case {
    const char* name;
    std::function<void(config&)> change;
    const char* message;  // empty when the record passes
};

// Rows sit on both sides of each limit, e.g. qos 0 to 2 pass while 3 and -1 fail, and detection 99
// fails while 100 passes. The first row must pass, or every other row would report the defaults'
// failure instead of its own.
const validation_case validation_cases[] = {
    {"defaults", [](config&) {}, ""},
    {"qos 0", [](config& c) { c.mqtt_clients_qos = 0; }, ""},
    {"qos 1", [](config& c) { c.mqtt_clients_qos = 1; }, ""},
    {"qos 2", [](config& c) { c.mqtt_clients_qos = 2; }, ""},
    {"qos 3", [](config& c) { c.mqtt_clients_qos = 3; },
     "mqtt clients qos(3) is invalid, must be 0, 1, or 2: skipping..."},
    {"qos -1", [](config& c) { c.mqtt_clients_qos = -1; },
     "mqtt clients qos(-1) is invalid, must be 0, 1, or 2: skipping..."},
    {"detection 99", [](config& c) { c.usb_detection_interval = milliseconds(99); },
     "usb detection interval(99ms) is too small minimum is 100ms: skipping..."},
    {"detection 50", [](config& c) { c.usb_detection_interval = milliseconds(50); },
     "usb detection interval(50ms) is too small minimum is 100ms: skipping..."},
    {"detection 100", [](config& c) { c.usb_detection_interval = milliseconds(100); }, ""},
    {"detection -5", [](config& c) { c.usb_detection_interval = milliseconds(-5); },
     "usb detection interval(-5ms) is too small minimum is 100ms: skipping..."},
    {"halvorn 999", [](config& c) { c.usb_client_halvorn_timeout = milliseconds(999); },
     "usb client halvorn timeout(999ms) is too small minimum is 1000ms: skipping..."},
    {"halvorn 1000", [](config& c) { c.usb_client_halvorn_timeout = milliseconds(1000); }, ""},
    {"drifts 0", [](config& c) { c.timer_max_number_drifts = 0; }, "max number drifts is less than 1: skipping..."},
    {"drifts 1", [](config& c) { c.timer_max_number_drifts = 1; }, ""},
    {"min interval 0", [](config& c) { c.timer_min_interval = milliseconds(0); },
     "min interval is less than 1ms: skipping..."},
    {"client timeout 9", [](config& c) { c.usb_client_timeout = milliseconds(9); },
     "usb client timeout(9ms) is too small, minimum is 10ms: skipping..."},
    {"client timeout 10", [](config& c) { c.usb_client_timeout = milliseconds(10); }, ""},
    {"polling 99", [](config& c) { c.usb_client_polling_interval = milliseconds(99); },
     "usb client polling interval(99ms) is too small, minimum is 100ms: skipping..."},
    {"polling 100", [](config& c) { c.usb_client_polling_interval = milliseconds(100); }, ""},
    // Only the first failure in the checks' order is reported.
    {"qos and detection",
     [](config& c) {
         // Both settings are invalid here; the expected qos message shows that the qos check runs
         // before the detection interval check.
         c.mqtt_clients_qos = 3;
         c.usb_detection_interval = milliseconds(50);
     },
     "mqtt clients qos(3) is invalid, must be 0, 1, or 2: skipping..."},
    {"polling and drifts",
     [](config& c) {
         // A 1 ms polling interval fails on its own, yet the drift message is expected, so the
         // drift check comes before the polling check.
         c.usb_client_polling_interval = milliseconds(1);
         c.timer_max_number_drifts = 0;
     },
     "max number drifts is less than 1: skipping..."},
    // Every timer period or interval needs at least 1 ms.
    {"sleep update 0", [](config& c) { c.sleep_update_interval = milliseconds(0); },
     "sleep update interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"sleep update 1", [](config& c) { c.sleep_update_interval = milliseconds(1); }, ""},
    {"mqtt update 0", [](config& c) { c.mqtt_update_interval = milliseconds(0); },
     "mqtt update interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"reconnect min 0", [](config& c) { c.mqtt_clients_defaults_reconnect_min_delay = milliseconds(0); },
     "mqtt clients defaults reconnect min delay(0ms) is too small, minimum is 1ms: skipping..."},
    {"reconnect max 0", [](config& c) { c.mqtt_clients_defaults_reconnect_max_delay = milliseconds(0); },
     "mqtt clients defaults reconnect max delay(0ms) is too small, minimum is 1ms: skipping..."},
    {"detection scan 0", [](config& c) { c.veskonet_server_detection_interval = milliseconds(0); },
     "veskonet server detection interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"client list 0", [](config& c) { c.veskonet_client_list_interval = milliseconds(0); },
     "veskonet client list interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"http port 0", [](config& c) { c.http_port = 0; }, "http port(0) is invalid, must be 1 to 65535: skipping..."},
    {"http port 1", [](config& c) { c.http_port = 1; }, ""},
    {"http port 65535", [](config& c) { c.http_port = 65535; }, ""},
    {"http port 65536", [](config& c) { c.http_port = 65536; },
     "http port(65536) is invalid, must be 1 to 65535: skipping..."},
    {"ping -1", [](config& c) { c.veskonet_ping_interval = milliseconds(-1); },
     "veskonet ping interval(-1ms) is too small, minimum is 1ms: skipping..."},
    {"data 0", [](config& c) { c.veskonet_data_interval = milliseconds(0); },
     "veskonet data interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"details 0", [](config& c) { c.usb_detection_details_interval = milliseconds(0); },
     "usb detection details interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"libusb 0", [](config& c) { c.usb_libusb_interval = milliseconds(0); },
     "usb libusb interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"sim manager 0", [](config& c) { c.sim_manager_interval = milliseconds(0); },
     "sim manager interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"sim tick 0", [](config& c) { c.sim_tick_interval = milliseconds(0); },
     "sim tick interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"sim publish 0", [](config& c) { c.sim_publish_interval = milliseconds(0); },
     "sim publish interval(0ms) is too small, minimum is 1ms: skipping..."},
    // Not a timer's period: durations, timeouts and budgets may be zero.
    {"awake 0", [](config& c) { c.sleep_awake_duration = milliseconds(0); }, ""},
    {"libusb budget 0", [](config& c) { c.usb_libusb_max_duration = milliseconds(0); }, ""},
    {"libusb budget 24 of 25", [](config& c) { c.usb_libusb_max_duration = milliseconds(24); }, ""},
    // A budget at or above its interval runs (with a warning, below); an interval that no timer
    // can have is still refused, whatever the budget.
    {"libusb budget equal to the interval", [](config& c) { c.usb_libusb_max_duration = milliseconds(25); }, ""},
    {"libusb budget above the interval",
     [](config& c) {
         // An interval of 10 with a budget of 20 still passes first_invalid_setting; the budget
         // only draws the warning checked in a later test.
         c.usb_libusb_interval = milliseconds(10);
         c.usb_libusb_max_duration = milliseconds(20);
     },
     ""},
    {"libusb -1 with a budget", [](config& c) { c.usb_libusb_interval = milliseconds(-1); },
     "usb libusb interval(-1ms) is too small, minimum is 1ms: skipping..."},
    {"libusb 0 with budget 0",
     [](config& c) {
         // A zero budget alone passes, so the interval refusal here comes from the interval
         // itself.
         c.usb_libusb_interval = milliseconds(0);
         c.usb_libusb_max_duration = milliseconds(0);
     },
     "usb libusb interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"events timeout 0", [](config& c) { c.usb_libusb_events_processing_timeout = std::chrono::microseconds(0); }, ""},
    // The simulator's own check comes after the harness's, whatever /service/sim/enable says.
    {"sim publish 60", [](config& c) { c.sim_publish_interval = milliseconds(60); },
     "sim configuration is invalid: skipping..."},
    {"sim fast ratio negative", [](config& c) { c.sim_noise_fast_ratio = -1.0; },
     "sim configuration is invalid: skipping..."},
    {"sim devices not an object", [](config& c) { c.sim_devices = nlohmann::json::array(); },
     "sim configuration is invalid: skipping..."},
    {"sim disabled, devices invalid",
     [](config& c) {
         // The simulator is disabled, yet a device without its model still fails, so the simulator
         // check ignores the enable flag.
         c.sim_enable = false;
         c.sim_devices["SIM0001"].erase("model");
     },
     "sim configuration is invalid: skipping..."},
    {"sim disabled, no devices",
     [](config& c) {
         // Disabled with an empty devices object passes.
         c.sim_enable = false;
         c.sim_devices = nlohmann::json::object();
     },
     ""},
    {"sim after the timer checks",
     [](config& c) {
         c.sim_tick_interval = milliseconds(0);
         // Devices set to a number would fail the simulator check, but the tick interval message
         // wins: timer checks run first.
         c.sim_devices = 1;
     },
     "sim tick interval(0ms) is too small, minimum is 1ms: skipping..."},
    // The harness's own checks come before the timer checks.
    {"halvorn and tick",
     [](config& c) {
         c.sim_tick_interval = milliseconds(0);
         // A 1 ms halvorn timeout is below its 1000 ms minimum; its message beats the zero tick
         // interval, so harness checks precede timer checks.
         c.usb_client_halvorn_timeout = milliseconds(1);
     },
     "usb client halvorn timeout(1ms) is too small minimum is 1000ms: skipping..."},
};

// Each row gets a new default record, so no change leaks into the next row.
TEST(validation, reports_the_first_invalid_setting) {
    for (const auto& c : validation_cases) {
        SCOPED_TRACE(c.name);
        config record;
        c.change(record);
        const auto message = first_invalid_setting(record);
        if (std::string(c.message).empty()) {
            // gtest evaluates the streamed text only when the expectation fails, that is when a
            // message exists, so the dereference never touches an empty optional.
            EXPECT_FALSE(message.has_value()) << *message;
        } else {
            // ASSERT_TRUE returns from the whole test on failure, ending the loop, which keeps the
            // next line from reading an empty optional.
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(*message, c.message);
        }
    }
}

// validate returns true and logs nothing for the defaults, then for qos 3 returns false and logs
// exactly one warning with the text first_invalid_setting gives.
TEST(validation, logs_the_failure_at_warning) {
    morvex::testing::log_capture capture;
    config record;
    EXPECT_TRUE(morvex::server::device::validate(record));
    EXPECT_TRUE(capture.lines().empty());
    record.mqtt_clients_qos = 3;
    EXPECT_FALSE(morvex::server::device::validate(record));
    ASSERT_EQ(capture.lines().size(), 1U);
    EXPECT_TRUE(capture.contains("[warning] "));
    EXPECT_TRUE(capture.contains("mqtt clients qos(3) is invalid, must be 0, 1, or 2: skipping..."));
}

// A libusb events budget that its interval does not bound runs, with one warning that says so.
TEST(validation, a_libusb_budget_not_below_its_interval_runs_with_one_warning) {
    // interval and budget are milliseconds for usb_libusb_interval and usb_libusb_max_duration.
    struct budget_case {
        const char* name;
        int interval;
        int budget;
        const char* warning;  // empty when nothing is said
    };
    // The warning begins where the budget reaches the interval: 25 with 24 stays quiet, while 25
    // with 25 and 10 with 20 each warn once.
    const budget_case cases[] = {
        {"defaults", 25, 20, ""},
        {"one below", 25, 24, ""},
        {"equal", 25, 25,
         "usb libusb max duration(25ms) is not below the usb libusb interval(25ms), which should bound it: a pass of "
         "libusb events may take the whole interval"},
        {"above", 10, 20,
         "usb libusb max duration(20ms) is not below the usb libusb interval(10ms), which should bound it: a pass of "
         "libusb events may take the whole interval"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        morvex::testing::log_capture capture;
        config record;
        record.usb_libusb_interval = milliseconds(c.interval);
        record.usb_libusb_max_duration = milliseconds(c.budget);
        EXPECT_TRUE(morvex::server::device::validate(record));
        const auto lines = capture.lines();
        if (std::string(c.warning).empty()) {
            EXPECT_TRUE(lines.empty());
            // For the quiet rows doubtful_settings must also return nothing, so the two functions
            // agree on which records deserve a warning.
            EXPECT_TRUE(morvex::server::device::doubtful_settings(record).empty());
        } else {
            ASSERT_EQ(lines.size(), 1U);
            // Position 0 means the line starts with the level tag.
            EXPECT_EQ(lines[0].find("[warning] "), 0U) << lines[0];
            EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
        }
    }
    // A record that is refused says only why.
    morvex::testing::log_capture capture;
    config record;
    // A budget of 30 on its own would only warn; with qos 3 the record is refused, and the single
    // expected line shows the warning is not logged for a refused record.
    record.usb_libusb_max_duration = milliseconds(30);
    record.mqtt_clients_qos = 3;
    EXPECT_FALSE(morvex::server::device::validate(record));
    EXPECT_EQ(capture.lines().size(), 1U);
}

// The simulator's own reason is logged first and the generic refusal second, both at warning.
TEST(validation, an_invalid_sim_configuration_logs_its_reason_then_the_message) {
    morvex::testing::log_capture capture;
    config record;
    // 30010 is not a multiple of the 50 ms publish interval named in the expected message (600
    // times 50 is 30000, leaving 10), so the simulator check refuses it.
    record.sim_devices["SIM0001"]["channels"]["temperature"]["period"] = 30010;
    EXPECT_FALSE(morvex::server::device::validate(record));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[0].find("[warning] "), std::string::npos);
    EXPECT_NE(lines[0].find("sim device(SIM0001) channel(temperature) period(30010ms) must be a positive multiple "
                            "of publish_interval(50ms)"),
              std::string::npos);
    EXPECT_NE(lines[1].find("[warning] "), std::string::npos);
    EXPECT_NE(lines[1].find("sim configuration is invalid: skipping..."), std::string::npos);
}

}  // namespace
