/*
 * Checks the three WebSocket event builders against exact compact JSON, then checks their
 * fallbacks and their validators. add_event, remove_event and update_value each take a time and a
 * device document, and add_event also takes a product document. Fields missing from the device
 * come out as empty values rather than failing. Each validator accepts its own builder's output,
 * rejects the others' output and logs the reason unless its second argument is true.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/common/timing/time_text.hpp"
#include "morvex/gateway/ws/utils/event_messages.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using nlohmann::json;
namespace utils = morvex::gateway::ws::utils;

// A whole-second base keeps the sub-second part visible: adding 678999 µs prints as .678, so the
// milliseconds are truncated, not rounded to .679.
const auto whole_second = morvex::common::make_utc_time_point(2026, 1, 2, 3, 4, 5);

TEST(ws_event_messages, golden_compact_forms) {
    const auto device = json::parse(R"({"info":{"serial":"S1","product":"P"},"channels":{"t":{"value":1}}})");
    const auto time = whole_second + std::chrono::microseconds(678999);
    // The golden strings list keys alphabetically because nlohmann::json objects are sorted maps,
    // so the dump order does not depend on insertion order.
    EXPECT_EQ(utils::add_event(time, device, json::parse(R"({"m":1})")).dump(),
              R"({"event":"device connected","exhaustive_devices":{"channels":{"t":{"value":1}},"info":{"product":"P","serial":"S1"}},"exhaustive_product":{"m":1},"product":"P","serial":"S1","timestamp":"2026-01-02T03:04:05.678Z","type":"add_event"})");
    EXPECT_EQ(utils::remove_event(whole_second, device).dump(),
              R"({"event":"device disconnected","product":"P","serial":"S1","timestamp":"2026-01-02T03:04:05.000Z","type":"remove_event"})");
    // The update carries only "channels" under exhaustive_devices and "serial" without "product",
    // unlike add_event, which copies the whole device.
    EXPECT_EQ(utils::update_value(time, device).dump(),
              R"({"exhaustive_devices":{"channels":{"t":{"value":1}}},"serial":"S1","timestamp":"2026-01-02T03:04:05.678Z","type":"update_value"})");
}

TEST(ws_event_messages, missing_members_become_empty) {
    // The device has no "info", and its "channels" is an array, not an object.
    const auto bare = json::parse(R"({"channels":[1]})");
    // A null product document passes through as null, while a missing serial becomes an empty
    // string.
    EXPECT_EQ(utils::add_event(whole_second, bare, nullptr)["exhaustive_product"], nullptr);
    EXPECT_EQ(utils::add_event(whole_second, bare, nullptr)["serial"], "");
    EXPECT_EQ(utils::remove_event(whole_second, bare)["product"], "");
    // The non-object "channels" is replaced by an empty object.
    EXPECT_EQ(utils::update_value(whole_second, bare)["exhaustive_devices"], json::parse(R"({"channels":{}})"));
}

TEST(ws_event_messages, validators_accept_their_builders_and_name_the_fault) {
    morvex::testing::log_capture capture;
    const auto device = json::parse(R"({"info":{"serial":"S1","product":"P"},"channels":{}})");
    const auto add = utils::add_event(whole_second, device, json::object());
    const auto remove = utils::remove_event(whole_second, device);
    const auto update = utils::update_value(whole_second, device);
    EXPECT_TRUE(utils::add_event_is_valid(add, false));
    EXPECT_TRUE(utils::remove_event_is_valid(remove, false));
    EXPECT_TRUE(utils::update_value_is_valid(update, false));
    // A valid message logs nothing at all.
    EXPECT_TRUE(capture.lines().empty());

    // A remove message has no exhaustive_devices, so the add validator fails on that path's object
    // check.
    EXPECT_FALSE(utils::add_event_is_valid(remove, false));
    EXPECT_TRUE(capture.contains("is_matching: path '/exhaustive_devices' failed object check"));
    auto untyped = remove;
    untyped.erase("type");
    EXPECT_FALSE(utils::remove_event_is_valid(untyped, false));
    // A missing "type" is reported as an empty string.
    EXPECT_TRUE(capture.contains("remove_event_is_valid: /type expected 'remove_event', got ''"));
    auto wrong_event = add;
    wrong_event["event"] = "device disconnected";
    EXPECT_FALSE(utils::add_event_is_valid(wrong_event, false));
    EXPECT_TRUE(capture.contains("add_event_is_valid: /event expected 'device connected', got 'device disconnected'"));
    EXPECT_FALSE(utils::update_value_is_valid(add, false));
    EXPECT_TRUE(capture.contains("update_value_is_valid: /type expected 'update_value', got 'add_event'"));
    // Clearing the capture here lets the next check see only what the quiet call logs.
    capture.clear();
    // With true the validator still rejects the message but writes no log line.
    EXPECT_FALSE(utils::update_value_is_valid(remove, true));
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
