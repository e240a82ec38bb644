/*
 * Checks the MQTT message builders in utils. Each builder reads a parsed device document, writes a
 * topic and a payload into the caller's strings, and returns whether it could. The golden payloads
 * are compared as exact text, so they also pin the key order. That order is the sorted key order
 * of nlohmann::json objects, where uppercase sorts before lowercase, so "A" comes before "b".
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/mqtt/utils/messages.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using nlohmann::json;
namespace utils = morvex::gateway::mqtt::utils;

// Channel b is first in channel_list but not first in key order, so the expected timestamp TB
// shows that the events and values messages take theirs from the first listed channel. Channel n
// has a string magnitude, and channel e has an error with a null magnitude.
const char* const device_text = R"({"info":{"serial":"S1","product":"P"},"channel_list":["b","A","n","e"],
    "channels":{"b":{"value":{"magnitude":1,"timestamp":"TB","unit":"u"}},
                "A":{"value":{"magnitude":2.5,"timestamp":"TA","unit":"°C"}},
                "n":{"value":{"magnitude":"x","timestamp":"TN"}},
                "e":{"value":{"magnitude":null,"error":"Sensor Error","unit":"u"}}}})";

TEST(mqtt_messages, topics_and_golden_payloads) {
    const auto device = json::parse(device_text);
    std::string topic, payload;
    ASSERT_TRUE(utils::device_connected_message(topic, payload, device));
    EXPECT_EQ(topic, "events/S1");
    EXPECT_EQ(payload, R"({"event":"device connected","product":"P","serial":"S1","timestamp":"TB"})");
    ASSERT_TRUE(utils::device_disconnected_message(topic, payload, device));
    EXPECT_EQ(payload, R"({"event":"device disconnected","product":"P","serial":"S1","timestamp":"TB"})");
    ASSERT_TRUE(utils::meta_message(topic, payload, device));
    EXPECT_EQ(topic, "meta/S1");
    // Channel n has no unit, and the meta payload gives it an empty string.
    EXPECT_EQ(payload, R"({"A":{"unit":"°C"},"b":{"unit":"u"},"e":{"unit":"u"},"n":{"unit":""}})");
    ASSERT_TRUE(utils::values_message(topic, payload, device));
    EXPECT_EQ(topic, "values/S1");
    // An error or a value without a number is published as a status, never as 0.
    EXPECT_EQ(payload,
              R"({"A":{"value":2.5},"b":{"value":1.0},"e":{"error":"Sensor Error"},"n":{"error":"No Data"},"timestamp":"TB"})");
}

// Each refused call logs one line and leaves both output strings untouched. Meta accepts even an
// empty object and yields the bare prefix as its topic.
TEST(mqtt_messages, an_empty_channel_list_is_refused_except_for_meta) {
    morvex::testing::log_capture capture;
    const auto device = json::parse(R"({"info":{"serial":"S1"},"channel_list":[]})");
    std::string topic = "kept", payload = "kept";
    EXPECT_FALSE(utils::device_connected_message(topic, payload, device));
    EXPECT_FALSE(utils::device_disconnected_message(topic, payload, device));
    EXPECT_FALSE(utils::values_message(topic, payload, device));
    EXPECT_EQ(topic, "kept");
    EXPECT_EQ(payload, "kept");
    EXPECT_EQ(capture.lines().size(), 3U);
    EXPECT_TRUE(capture.contains("invalid device JSON: channels cannot be empty"));
    EXPECT_TRUE(utils::meta_message(topic, payload, json::object()));
    EXPECT_EQ(topic, "meta/");
    EXPECT_EQ(payload, "{}");
}

// Slash and tilde are the characters JSON Pointer escapes, yet the payload keeps them as plain
// keys. Channel ~x has no timestamp, so the message carries T from a/b, the first listed channel.
TEST(mqtt_messages, channel_names_with_slash_and_tilde_are_read_as_names) {
    const auto device = json::parse(R"({"info":{"serial":"S1"},"channel_list":["a/b","~x"],"channels":{
        "a/b":{"value":{"magnitude":1,"timestamp":"T","unit":"m"}},"~x":{"value":{"magnitude":2,"unit":"s"}}}})");
    std::string topic, payload;
    ASSERT_TRUE(utils::values_message(topic, payload, device));
    EXPECT_EQ(payload, R"({"a/b":{"value":1.0},"timestamp":"T","~x":{"value":2.0}})");
}

}  // namespace
