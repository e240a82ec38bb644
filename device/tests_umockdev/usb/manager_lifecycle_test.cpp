#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "manager_bed.hpp"
#include "morvex/device/usb/manager.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/usb/sensor_maker.hpp"
#include "morvex/testing/usb/sensor_model.hpp"

// The USB manager's settings as a user meets them, over emulated sensors and the real libusb:
// how long a client outlives its sensor, which sensors are served, the request time-out each
// sensor gets, and factory calibration of an unexpected length.

namespace {

using namespace std::chrono_literals;
using morvex::device::usb::manager;
using morvex::testing::usb::make_sensor;
using morvex::testing::usb::sensor_model;
using usb_manager_bed::eventually;
using usb_manager_bed::manager_bed;
using usb_manager_bed::manager_settings;
using clock_type = std::chrono::steady_clock;

std::size_t lines_with(const morvex::testing::log_capture& capture, const std::string& text) {
    const auto lines = capture.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// A sensor missing from the listing keeps its client (and its polling timer with the offset
// drawn for it) for the release delay; one back within it carries on with them. The delay counts
// from the last time the sensor went away. A sensor goes away by failing every reading and
// giving detection no serial number, and comes back by answering again: the manager meets it as
// an unplug and a replug, without waiting for libusb to notice devices come and go.
void go_away(sensor_model& sensor) {
    sensor.set_string_descriptor(3, {});
    sensor.add_fault(morvex::testing::usb::fault{0x10, morvex::testing::usb::fault_kind::stall, 0, 0});
}

void come_back(sensor_model& sensor) {
    sensor.clear_faults();
    sensor.set_string_descriptor(3, morvex::testing::usb::make_string_descriptor(sensor.identity().serial));
}
struct absence_case {
    const char* name;
    bool comes_back;
    bool leaves_again;
};

void PrintTo(const absence_case& c, std::ostream* out) { *out << c.name; }

class release_delay_table : public ::testing::TestWithParam<absence_case> {};

TEST_P(release_delay_table, a_missing_sensor_keeps_its_client_for_the_delay_and_loses_it_after) {
    const auto& param = GetParam();
    // Long beside the time detection takes to meet the sensor again on a loaded machine: it comes
    // back halfway through.
    constexpr auto delay = 4000ms;
    morvex::testing::log_capture capture;
    manager_bed m;
    const std::string serial = "610001";
    const auto sensor = make_sensor({.serial = serial});
    m.bed.plug(sensor, {1});
    manager_settings settings;
    settings.release_delay = delay;
    m.start(settings);
    ASSERT_TRUE(eventually([&] { return m.count("add", serial) == 1; }));
    const auto first_client = m.client_of(serial);
    const auto first_timer = m.timer_of(serial);
    ASSERT_TRUE(first_client && first_timer);

    auto unplugged_at = clock_type::now();
    go_away(*sensor);
    ASSERT_TRUE(eventually([&] { return m.count("remove", serial) == 1; }));
    if (param.comes_back) {
        // Halfway through the delay: a shorter one would have released the client by now.
        std::this_thread::sleep_until(unplugged_at + delay / 2);
        come_back(*sensor);
        ASSERT_LT(clock_type::now() - unplugged_at, delay) << "the sensor came back too late for this test";
        ASSERT_TRUE(eventually([&] { return m.count("add", serial) == 2; }));
        // Served past the end of the delay that its absence started.
        std::this_thread::sleep_until(unplugged_at + delay + 1000ms);
        EXPECT_TRUE(m.client_of(serial) == first_client) << "a new client";
        EXPECT_TRUE(m.timer_of(serial) == first_timer) << "a new polling timer";
        EXPECT_EQ(m.count("remove", serial), 1U);
        const auto updates = m.count("update", serial);
        ASSERT_TRUE(eventually([&] { return m.count("update", serial) > updates + 3; }));
        EXPECT_EQ(lines_with(capture, "client with serial_number(610001) will start polling offset in"), 1U);
        EXPECT_EQ(lines_with(capture, "newly seen USB serial numbers({\"610001\"})"), 1U);
        if (!param.leaves_again) {
            EXPECT_FALSE(capture.contains("client with serial_number(610001) released"));
            return;
        }
        unplugged_at = clock_type::now();
        go_away(*sensor);
        ASSERT_TRUE(eventually([&] { return m.count("remove", serial) == 2; }));
    }
    ASSERT_TRUE(eventually([&] { return m.client_of(serial) == nullptr; }, delay + 5000ms));
    // Released no sooner than the delay after the sensor went away, with its polling timer.
    EXPECT_GE(clock_type::now() - unplugged_at, delay);
    EXPECT_TRUE(m.timer_of(serial) == nullptr);
    EXPECT_TRUE(capture.contains("client with serial_number(610001) released"));
    EXPECT_EQ(m.client_count(), 0U);
}

INSTANTIATE_TEST_SUITE_P(usb_manager, release_delay_table,
                         ::testing::Values(absence_case{"stays_away", false, false},
                                           absence_case{"back_within_the_delay", true, false},
                                           absence_case{"back_then_away_again", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// "/service/usb/kvn380_enable": a KVN380 (product id 0x0510) is served when it is true and left
// alone when it is false, while the other sensors are served either way. (Vendor 0x1781 lists
// only its legacy sensor, so no KVN380 of that vendor reaches detection.)
struct kvn380_case {
    const char* name;
    bool enable;
};

void PrintTo(const kvn380_case& c, std::ostream* out) { *out << c.name; }

class kvn380_table : public ::testing::TestWithParam<kvn380_case> {};

TEST_P(kvn380_table, a_kvn380_is_served_only_when_enabled) {
    const auto& param = GetParam();
    morvex::testing::log_capture capture;
    manager_bed m;
    const auto kvn380 = make_sensor({.serial = "620380", .product_id = 0x0510});
    m.bed.plug(kvn380, {1});
    m.bed.plug(make_sensor({.serial = "620001"}), {2});
    manager_settings settings;
    settings.kvn380_enable = param.enable;
    m.start(settings);
    ASSERT_TRUE(eventually([&] { return m.count("update", "620001") >= 3; }));
    if (param.enable) {
        ASSERT_TRUE(eventually([&] { return m.count("update", "620380") >= 3; }));
        EXPECT_TRUE(m.client_of("620380") != nullptr);
        EXPECT_FALSE(capture.contains("KVN380 found but not enabled: skipping..."));
        return;
    }
    // Every detection tick meets it again and leaves it.
    ASSERT_TRUE(eventually([&] { return lines_with(capture, "KVN380 found but not enabled: skipping...") >= 5; }));
    EXPECT_TRUE(m.vault.calls_of("620380").empty());
    EXPECT_TRUE(m.client_of("620380") == nullptr);
    EXPECT_TRUE(kvn380->vendor_requests().empty());
}

INSTANTIATE_TEST_SUITE_P(usb_manager, kvn380_table,
                         ::testing::Values(kvn380_case{"enabled", true}, kvn380_case{"disabled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The legacy-protocol sensors (vendor 0x1781, product 0x0A98) wait "/service/usb/client_halvorn_timeout"
// for a reply and every other sensor "/service/usb/client_timeout": with the two set apart, a
// sensor whose replies come between them is kept or dropped by its own.
struct timeout_case {
    const char* name;
    std::uint16_t vendor_id;
    std::uint16_t product_id;
    bool kept;
};

void PrintTo(const timeout_case& c, std::ostream* out) { *out << c.name; }

class request_timeout_table : public ::testing::TestWithParam<timeout_case> {};

TEST_P(request_timeout_table, a_slow_reply_is_judged_by_the_sensors_own_timeout) {
    const auto& param = GetParam();
    manager_bed m;
    const std::string serial = "630001";
    const auto sensor = make_sensor({.serial = serial, .vendor_id = param.vendor_id, .product_id = param.product_id});
    m.bed.plug(sensor, {1});
    manager_settings settings;
    settings.client_timeout = 50ms;
    settings.client_halvorn_timeout = 4000ms;
    m.start(settings);
    ASSERT_TRUE(eventually([&] { return m.count("update", serial) >= 3; }));

    // Replies held for 500 ms: the polls of that time (every 100 ms) wait that long.
    const auto requests_before = sensor->vendor_requests().size();
    m.bed.hold_replies(true);
    std::this_thread::sleep_for(500ms);
    const auto requests_held = sensor->vendor_requests().size();
    m.bed.hold_replies(false);
    m.bed.release_replies();
    ASSERT_GT(requests_held, requests_before) << "no request waited for its reply";

    if (param.kept) {
        const auto updates = m.count("update", serial);
        ASSERT_TRUE(eventually([&] { return m.count("update", serial) > updates + 3; }));
        EXPECT_EQ(m.count("remove", serial), 0U);
        EXPECT_EQ(m.count("add", serial), 1U);
    } else {
        EXPECT_TRUE(eventually([&] { return m.count("remove", serial) >= 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(usb_manager, request_timeout_table,
                         ::testing::Values(timeout_case{"legacy_protocol", 0x1781, 0x0A98, true},
                                           timeout_case{"morvex_sensor", 0x289B, 0x0004, false},
                                           timeout_case{"legacy_product_other_vendor", 0x289B, 0x0A98, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A factory-calibration slot of another length than its chips expect: the sensor is served and
// the slot is named in one warning, however many detection ticks meet the sensor afterwards.
struct slot_read_case {
    const char* name;
    std::vector<std::uint8_t> first_slot;
};

void PrintTo(const slot_read_case& c, std::ostream* out) { *out << c.name; }

class calibration_slot_table : public ::testing::TestWithParam<slot_read_case> {};

TEST_P(calibration_slot_table, a_slot_of_another_length_is_served_with_one_warning) {
    const auto& param = GetParam();
    morvex::testing::log_capture capture;
    manager_bed m;
    const std::string serial = "640001";
    const auto sensor = make_sensor({.serial = serial});
    sensor->set_chip_ids({21, 22});
    sensor->set_calibration(0, param.first_slot);
    sensor->set_calibration(1, {7, 8, 9, 10, 11, 12});
    m.bed.plug(sensor, {1});
    m.start();
    ASSERT_TRUE(eventually([&] { return m.count("add", serial) == 1; }));
    // Ten detection ticks and more while it is polled.
    const auto ticks = lines_with(capture, "device list update");
    ASSERT_TRUE(eventually([&] { return lines_with(capture, "device list update") >= ticks + 10; }));
    EXPECT_GE(m.count("update", serial), 3U);
    EXPECT_EQ(m.count("remove", serial), 0U);
    const auto warning = fmt::format(
        "client with serial_number(640001) calibration slot(0) has size({}) instead of (6)", param.first_slot.size());
    const auto lines = capture.lines();
    const auto slot_lines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("calibration slot(") != std::string::npos;
    });
    EXPECT_EQ(slot_lines, 1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&warning](const std::string& line) {
        return line.rfind("[warning] ", 0) == 0 && line.find(warning) != std::string::npos;
    })) << warning;
    EXPECT_FALSE(capture.contains("unable to start client"));
}

INSTANTIATE_TEST_SUITE_P(usb_manager, calibration_slot_table,
                         ::testing::Values(slot_read_case{"shorter", {1, 2, 3, 4}},
                                           slot_read_case{"longer", {1, 2, 3, 4, 5, 6, 0xEE}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
