/*
 * Exercises config::from_json on small documents. Each case puts one value at one pointer with
 * with(), reads it into a fresh record and checks one field with a predicate. A value of the wrong
 * JSON kind, outside the field's range, non-finite or null leaves that field at its default, and
 * fractions for integer fields are truncated. None of these cases logs a line. Further tests check
 * that a written document reads back unchanged, that a record takes only one document, and that
 * skip_load counts as that one load.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/device/sim/utils.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using morvex::server::device::config;
using nlohmann::json;
using std::chrono::milliseconds;

// A document with one value at one pointer.
json with(const char* pointer, json value) {
    // Starting from an object lets the pointer assignment create every missing parent, so
    // /service/http/port yields {"service":{"http":{"port":value}}}.
    json document = json::object();
    document[json::json_pointer(pointer)] = std::move(value);
    return document;
}

// name feeds SCOPED_TRACE; holds returns true when the read record shows the expected outcome.
struct read_case {
    const char* name;
    json document;
    std::function<bool(const config&)> holds;
};

const read_case read_cases[] = {
    {"empty object keeps every default", json::object(),
     [](const config& c) { return json(c) == json(config{}); }},
    {"port as a number", with("/service/http/port", 8080), [](const config& c) { return c.http_port == 8080U; }},
    {"port as a string keeps the default", with("/service/http/port", "8080"),
     [](const config& c) { return c.http_port == 11395U; }},
    {"negative port keeps the default", with("/service/http/port", -1),
     [](const config& c) { return c.http_port == 11395U; }},
    {"retain as a number keeps true", with("/service/mqtt/clients/retain", 0),
     [](const config& c) { return c.mqtt_clients_retain; }},
    {"retain as false", with("/service/mqtt/clients/retain", false),
     [](const config& c) { return !c.mqtt_clients_retain; }},
    {"service as a number keeps everything", json{{"service", 5}},
     [](const config& c) { return json(c) == json(config{}); }},
    {"fraction for a duration is truncated", with("/service/timer/min_interval", 2.9),
     [](const config& c) { return c.timer_min_interval == milliseconds(2); }},
    {"integer for a double", with("/service/sim/noise_fast_ratio", 1),
     [](const config& c) { return c.sim_noise_fast_ratio == 1.0; }},
    {"negative duration read as unsigned keeps the default", with("/service/usb/detection_interval", -50),
     [](const config& c) { return c.usb_detection_interval == milliseconds(500); }},
    {"negative drift count keeps the default", with("/service/timer/max_number_drifts", -1),
     [](const config& c) { return c.timer_max_number_drifts == 10U; }},
    {"negative fraction for an unsigned keeps the default", with("/service/veskonet/udp_port", -0.5),
     [](const config& c) { return c.veskonet_udp_port == 10395U; }},
    {"negative qos is read (signed setting)", with("/service/mqtt/clients/qos", -1),
     [](const config& c) { return c.mqtt_clients_qos == -1; }},
    {"negative slow period is read (signed setting)", with("/service/sim/noise_slow_period", -30),
     [](const config& c) { return c.sim_noise_slow_period == milliseconds(-30); }},
    {"keep-alive in seconds", with("/service/mqtt/clients/defaults/keep_alive", 30),
     [](const config& c) { return c.mqtt_clients_defaults_keep_alive == std::chrono::seconds(30); }},
    {"events timeout in microseconds", with("/service/usb/libusb_events_processing_timeout", 750),
     [](const config& c) { return c.usb_libusb_events_processing_timeout == std::chrono::microseconds(750); }},
    {"unsigned duration at 32 bits is read", with("/service/sleep/awake_duration", 4294967295LL),
     [](const config& c) { return c.sleep_awake_duration == milliseconds(4294967295LL); }},
    {"unsigned duration beyond 32 bits keeps the default", with("/service/sleep/awake_duration", 4294967297LL),
     [](const config& c) { return c.sleep_awake_duration == milliseconds(2000); }},
    {"port at the top of int is read", with("/service/http/port", 2147483647),
     [](const config& c) { return c.http_port == 2147483647U; }},
    {"port beyond int keeps the default", with("/service/http/port", 2147483648LL),
     [](const config& c) { return c.http_port == 11395U; }},
    {"fraction beyond 32 bits keeps the default", with("/service/veskonet/udp_port", 4294967296.5),
     [](const config& c) { return c.veskonet_udp_port == 10395U; }},
    {"fraction just under 32 bits is truncated", with("/service/veskonet/udp_port", 4294967295.5),
     [](const config& c) { return c.veskonet_udp_port == 4294967295U; }},
    {"drift count beyond 64 bits keeps the default", with("/service/timer/max_number_drifts", 1e30),
     [](const config& c) { return c.timer_max_number_drifts == 10U; }},
    {"infinity for a double keeps the default",
     with("/service/sim/noise_fast_ratio", std::numeric_limits<double>::infinity()),
     [](const config& c) { return c.sim_noise_fast_ratio == 0.2; }},
    {"infinity for a signed duration keeps the default",
     with("/service/sim/noise_slow_period", -std::numeric_limits<double>::infinity()),
     [](const config& c) { return c.sim_noise_slow_period == milliseconds(30000); }},
    {"devices as an array keep the defaults", with("/service/sim/devices", json::array()),
     [](const config& c) { return c.sim_devices == morvex::device::sim::utils::default_devices(); }},
    {"devices as an empty object leave none", with("/service/sim/devices", json::object()),
     [](const config& c) { return c.sim_devices == json::object() && c.sim_enable; }},
    {"devices are taken whole, not merged", with("/service/sim/devices", json{{"SIM0009", {{"model", "x"}}}}),
     [](const config& c) { return c.sim_devices == json{{"SIM0009", {{"model", "x"}}}}; }},
    {"string settings", with("/service/mqtt/clients/defaults/password", "secret"),
     [](const config& c) { return c.mqtt_clients_defaults_password == "secret"; }},
    {"null keeps the default", with("/service/units/default/temperature", nullptr),
     [](const config& c) { return c.default_temperature_unit == "celsius"; }},
    {"unknown keys are ignored", json{{"extra", 1}, {"service", {{"http", {{"port", 1}, {"x", 2}}}}}},
     [](const config& c) { return c.http_port == 1U; }},
    {"not an object at all", json::array({1, 2}), [](const config& c) { return json(c) == json(config{}); }},
};

TEST(config_from_json, reads_each_setting_of_the_right_kind_and_keeps_the_rest) {
    for (const auto& c : read_cases) {
        SCOPED_TRACE(c.name);
        config record;
        morvex::testing::log_capture capture;
        // from_json returns true even when every value is refused, as in the array and
        // service-as-number cases. Refused values are dropped without failing the read.
        EXPECT_TRUE(record.from_json(c.document));
        EXPECT_TRUE(record.is_loaded);
        EXPECT_TRUE(c.holds(record));
        // Refusals are silent, so a case that writes any log line fails.
        EXPECT_TRUE(capture.lines().empty());
    }
}

TEST(config_from_json, the_written_document_reads_back_to_the_same_values) {
    config changed;
    changed.http_port = 1234;
    changed.sim_noise_fast_ratio = 0.75;
    changed.mqtt_clients_defaults_password = "p";
    changed.usb_kvn380_enable = true;
    changed.sim_noise_slow_period = milliseconds(-3);
    changed.sim_devices = json::object();
    // The changes include a negative signed duration and an empty devices object, so the round
    // trip covers both.
    const json document = changed;
    config read;
    ASSERT_TRUE(read.from_json(document));
    EXPECT_EQ(json(read), document);
    // Compares the to_string text after its first comma, which skips is_loaded: read has been
    // loaded and changed has not.
    EXPECT_EQ(read.to_string().substr(read.to_string().find(',')), changed.to_string().substr(changed.to_string().find(',')));
}

TEST(config_from_json, a_loaded_record_refuses_a_second_document) {
    config record;
    ASSERT_TRUE(record.from_json(with("/service/http/port", 1)));
    // The second document is refused whole and the port stays 1.
    EXPECT_FALSE(record.from_json(with("/service/http/port", 2)));
    EXPECT_EQ(record.http_port, 1U);
}

TEST(config_skip_load, marks_loaded_once_and_warns_after) {
    morvex::testing::log_capture capture;
    config record;
    // The first skip_load marks the record loaded without a document and logs nothing.
    record.skip_load();
    EXPECT_TRUE(record.is_loaded);
    EXPECT_TRUE(capture.lines().empty());
    // A second skip_load only warns. from_json on a record loaded this way returns false, so
    // skip_load and from_json share the single load.
    record.skip_load();
    EXPECT_TRUE(capture.contains("[warning] "));
    EXPECT_TRUE(capture.contains("cannot skip load, already loaded"));
    EXPECT_FALSE(record.from_json(json::object()));
}

}  // namespace
