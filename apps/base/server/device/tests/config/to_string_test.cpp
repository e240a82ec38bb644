/*
 * Checks config::to_string, which lists is_loaded and each setting as name(value) joined by ", ".
 * Durations carry a unit suffix, booleans read true or false, strings appear bare, and doubles
 * print without a trailing .0. The devices document is left out, and the password always shows as
 * four stars.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"

namespace {

using morvex::server::device::config;

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Counts items as separators plus one. Leaving out sim_devices gives is_loaded plus 60 settings,
// which is 61. A string value that contains ", " would raise the count, so the counting test uses
// the defaults.
std::size_t count_items(const std::string& text) {
    std::size_t count = 1;
    for (std::size_t at = text.find(", "); at != std::string::npos; at = text.find(", ", at + 2)) {
        ++count;
    }
    return count;
}

TEST(config_to_string, a_new_record_reads_as_its_defaults) {
    const std::string text = config{}.to_string();
    EXPECT_TRUE(starts_with(text, "is_loaded(false), http_port(11395), timer_max_number_drifts(10), "
                                  "timer_min_interval(1ms), sleep_awake_duration(2000ms)"))
        << text;
    // 101325.0 prints as 101325 here, while the JSON document keeps the .0.
    EXPECT_TRUE(ends_with(text, "default_sea_level_pressure(101325), logs_enable_debug(false), "
                                "logs_enable_trace(false)"))
        << text;
    // is_loaded and every setting but the devices document.
    EXPECT_EQ(count_items(text), 61U);
    // The devices document must not appear under any form of its name.
    EXPECT_EQ(text.find("sim_devices"), std::string::npos);
}

TEST(config_to_string, values_are_written_in_their_own_form) {
    const std::string text = config{}.to_string();
    const char* const items[] = {
        "mqtt_clients_defaults_keep_alive(60s)",
        "usb_libusb_events_processing_timeout(0µs)",
        "sim_noise_fast_ratio(0.2)",
        "mqtt_clients_retain(true)",
        "usb_kvn380_enable(false)",
        "mqtt_clients_defaults_host(localhost)",
        "mqtt_clients_defaults_username()",
        "mqtt_clients_defaults_password(****)",
        "sim_noise_slow_period(30000ms)",
        "default_length_unit(sensor_default)",
    };
    for (const char* item : items) {
        EXPECT_NE(text.find(item), std::string::npos) << item;
    }
}

TEST(config_to_string, the_password_is_always_masked) {
    // Covers an empty password, an ordinary word, one equal to the mask itself and one containing
    // the item separator.
    for (const char* password : {"", "secret", "****", "a, b"}) {
        config record;
        record.mqtt_clients_defaults_password = password;
        const std::string text = record.to_string();
        EXPECT_NE(text.find("mqtt_clients_defaults_password(****)"), std::string::npos) << password;
        // Short passwords can turn up elsewhere in the text by chance, so only those longer than
        // four characters are searched for.
        if (std::string(password).size() > 4) {
            EXPECT_EQ(text.find(password), std::string::npos) << password;
        }
    }
}

TEST(config_to_string, shows_changed_values) {
    config record;
    // skip_load sets is_loaded, so the text must start with is_loaded(true).
    record.skip_load();
    record.mqtt_clients_qos = -1;
    record.default_sea_level_pressure = 100000.5;
    const std::string text = record.to_string();
    EXPECT_TRUE(starts_with(text, "is_loaded(true), ")) << text;
    EXPECT_NE(text.find("mqtt_clients_qos(-1)"), std::string::npos);
    EXPECT_NE(text.find("default_sea_level_pressure(100000.5)"), std::string::npos);
}

}  // namespace
