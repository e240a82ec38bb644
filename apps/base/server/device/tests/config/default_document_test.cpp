/*
 * Checks the JSON document that a config converts to. Each setting sits at its JSON pointer with
 * its default value and JSON kind, and no other leaf exists. Numbers keep integer or floating form
 * when dumped, object members come out in key order, and changed fields show up in the written
 * document. The default_cases table is what the first two tests compare against, so adding a
 * setting to config means adding a row here and raising the expected count of 61.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/device/sim/utils.hpp"

namespace {

using morvex::server::device::config;
using nlohmann::json;

// Every setting's pointer and the value a new record writes there.
struct default_case {
    // JSON pointer of the setting; /service/http/port names document["service"]["http"]["port"].
    const char* pointer;
    // Expected value. json equality compares an integer and a floating number by value, so the
    // tests also compare kind_of to catch 2000 written as 2000.0.
    json value;
};

// One row per setting, 61 rows in all. The devices row takes the whole default device document as
// a single value.
const default_case default_cases[] = {
    {"/service/http/port", 11395},
    {"/service/timer/max_number_drifts", 10},
    {"/service/timer/min_interval", 1},
    {"/service/sleep/awake_duration", 2000},
    {"/service/sleep/update_interval", 100},
    {"/service/mqtt/update_interval", 500},
    {"/service/mqtt/clients/file", "morvex-mqtt-clients-config.json"},
    {"/service/mqtt/clients/qos", 0},
    {"/service/mqtt/clients/retain", true},
    {"/service/mqtt/clients/defaults/clean_session", true},
    {"/service/mqtt/clients/defaults/host", "localhost"},
    {"/service/mqtt/clients/defaults/keep_alive", 60},
    {"/service/mqtt/clients/defaults/port", 1883},
    {"/service/mqtt/clients/defaults/protocol_version", 4},
    {"/service/mqtt/clients/defaults/ssl", false},
    {"/service/mqtt/clients/defaults/reconnect_enable", true},
    {"/service/mqtt/clients/defaults/reconnect_min_delay", 1000},
    {"/service/mqtt/clients/defaults/reconnect_max_delay", 60000},
    {"/service/mqtt/clients/defaults/username", ""},
    {"/service/mqtt/clients/defaults/password", ""},
    {"/service/veskonet/udp_port", 10395},
    {"/service/veskonet/server_detection_interval", 5000},
    {"/service/veskonet/client_list_interval", 1000},
    {"/service/veskonet/reconnect_backoff_factor", 2},
    {"/service/veskonet/reconnect_backoff_max", 300000},
    {"/service/veskonet/ping_interval", 200},
    {"/service/veskonet/max_pong_response_timeout", 500},
    {"/service/veskonet/data_interval", 30},
    {"/service/veskonet/enable_udp_scan", true},
    {"/service/veskonet/clients/file", "morvex-veskonet-clients-config.json"},
    {"/service/usb/client_max_retry", 3},
    {"/service/usb/client_polling_interval", 100},
    {"/service/usb/client_halvorn_timeout", 1000},
    {"/service/usb/client_timeout", 50},
    {"/service/usb/detection_interval", 500},
    {"/service/usb/detection_details_interval", 50},
    {"/service/usb/libusb_events_processing_timeout", 0},
    {"/service/usb/libusb_interval", 25},
    {"/service/usb/libusb_max_duration", 20},
    {"/service/usb/kvn380_enable", false},
    {"/service/sim/enable", true},
    {"/service/sim/manager_interval", 500},
    {"/service/sim/tick_interval", 25},
    {"/service/sim/publish_interval", 50},
    {"/service/sim/noise_harmonics", 8},
    {"/service/sim/noise_fast_ratio", 0.2},
    {"/service/sim/noise_slow_period", 30000},
    {"/service/sim/devices", morvex::device::sim::utils::default_devices()},
    {"/service/units/default/temperature", "celsius"},
    {"/service/units/default/pressure", "kpa"},
    {"/service/units/default/frequency", "mhz"},
    {"/service/units/default/voltage", "volt"},
    {"/service/units/default/current", "amp"},
    {"/service/units/default/power", "watt"},
    {"/service/units/default/length", "sensor_default"},
    {"/service/units/default/concentration", "sensor_default"},
    {"/service/units/default/relative_humidity", "rh"},
    {"/service/units/default/light_intensity", "sensor_default"},
    {"/service/units/default/sea_level_pressure", 101325.0},
    {"/other/logs_enable_debug", false},
    {"/other/logs_enable_trace", false},
};

// The JSON kind that matters for the file: integers (signed or not) apart from floating numbers.
std::string kind_of(const json& value) {
    // Signed and unsigned integers both count as integer, so a setting read into an unsigned field
    // still matches the table. type_name alone would call both 2000 and 2000.0 number.
    if (value.is_number_integer()) {
        return "integer";
    }
    return value.type_name();
}

TEST(config_document, a_new_record_writes_every_setting_at_its_pointer) {
    const json document = config{};
    // Pins the table size, so a row dropped from or added to the table fails here before the
    // per-pointer checks.
    ASSERT_EQ(std::size(default_cases), 61U);
    for (const auto& c : default_cases) {
        // Tags each failure with the pointer under test, since every row runs inside this one
        // test.
        SCOPED_TRACE(c.pointer);
        const json::json_pointer pointer(c.pointer);
        // ASSERT leaves the test at the first missing pointer, before document.at is called on it.
        ASSERT_TRUE(document.contains(pointer));
        EXPECT_EQ(document.at(pointer), c.value);
        EXPECT_EQ(kind_of(document.at(pointer)), kind_of(c.value));
    }
}

// Collects the pointer of every leaf, treating the devices document as one leaf.
void collect_settings(const json& value, const std::string& pointer, std::set<std::string>& out) {
    // Recursion stops at non-objects and at the devices pointer, whose nested device objects would
    // otherwise add one leaf per device field. An empty object other than devices adds no pointer
    // at all, because the loop runs zero times and returns before the insert.
    if (value.is_object() && pointer != "/service/sim/devices") {
        for (const auto& [key, member] : value.items()) {
            // Pointers are built by appending /key, so the empty root pointer leads to /other and
            // then /other/logs_enable_debug.
            collect_settings(member, pointer + "/" + key, out);
        }
        return;
    }
    out.insert(pointer);
}

TEST(config_document, holds_nothing_but_the_settings) {
    const json document = config{};
    std::set<std::string> found;
    collect_settings(document, "", found);
    std::set<std::string> expected;
    for (const auto& c : default_cases) {
        expected.insert(c.pointer);
    }
    EXPECT_EQ(found, expected);
    // Only the two top-level groups, other and service, may exist.
    EXPECT_EQ(document.size(), 2U);
}

TEST(config_document, written_numbers_keep_their_kind) {
    const json document = config{};
    // Doubles carry a fraction part when written, durations are integers of their own unit.
    EXPECT_EQ(document.at(json::json_pointer("/service/sim/noise_fast_ratio")).dump(), "0.2");
    // The dump must keep the .0 so the value reads back as a floating number, not as the integer
    // 101325.
    EXPECT_EQ(document.at(json::json_pointer("/service/units/default/sea_level_pressure")).dump(), "101325.0");
    // The microsecond and second durations are written as plain integers of their own unit: 0 and
    // 60 here.
    EXPECT_TRUE(document.at(json::json_pointer("/service/usb/libusb_events_processing_timeout")).is_number_integer());
    EXPECT_TRUE(document.at(json::json_pointer("/service/mqtt/clients/defaults/keep_alive")).is_number_integer());
}

TEST(config_document, members_are_in_key_order) {
    const json document = config{};
    const std::string text = document.dump();
    // other appearing before service in the dumped text shows that members are sorted by key.
    EXPECT_LT(text.find("\"other\""), text.find("\"service\""));
    // clients sorts before update_interval, so it is the first member of mqtt.
    EXPECT_EQ(document.at("service").at("mqtt").begin().key(), "clients");
}

TEST(config_document, reflects_changed_fields) {
    config record;
    // Each change exercises a different conversion: a plain integer, seconds, microseconds, a
    // string and the devices document.
    record.http_port = 8080;
    record.mqtt_clients_defaults_keep_alive = std::chrono::seconds(5);
    record.usb_libusb_events_processing_timeout = std::chrono::microseconds(250);
    record.mqtt_clients_defaults_password = "secret";
    record.sim_devices = json::object();
    const json document = record;
    EXPECT_EQ(document.at(json::json_pointer("/service/http/port")), 8080);
    // std::chrono::seconds(5) is written as the count 5 and is not converted to milliseconds.
    EXPECT_EQ(document.at(json::json_pointer("/service/mqtt/clients/defaults/keep_alive")), 5);
    EXPECT_EQ(document.at(json::json_pointer("/service/usb/libusb_events_processing_timeout")), 250);
    // The file keeps the password; only log lines mask it.
    EXPECT_EQ(document.at(json::json_pointer("/service/mqtt/clients/defaults/password")), "secret");
    // An empty devices object is written as it is, not replaced by the default devices.
    EXPECT_EQ(document.at(json::json_pointer("/service/sim/devices")), json::object());
}

}  // namespace
