/*
 * Checks how device documents are turned into measurement entries and how a store of devices is
 * walked. A table of cases runs extract_measurement on each device text. When it builds an entry,
 * the test compares the entry's compact dump; when it refuses, the test checks that the entry was
 * left alone and that the expected warning was logged. Two more tests build stores with the device
 * helper. They check get_measurements, which collects entries over a whole store, and
 * get_measurement, which looks up one device by its key.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/json/measurement.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using nlohmann::json;
using morvex::gateway::vault::extract_measurement;
using morvex::gateway::vault::get_measurement;
using morvex::gateway::vault::get_measurements;

// Builds a reading object with the three fields a channel value carries. nlohmann::json keeps
// object members sorted, so the order of assignment does not matter.
json value(double magnitude, const std::string& unit, const std::string& timestamp) {
    json result = json::object();
    result["magnitude"] = magnitude;
    result["timestamp"] = timestamp;
    result["unit"] = unit;
    return result;
}

// The expected entry is compared with entry.dump() text, so it fixes key order, spacing and number
// form, for example 40 printed as 40.0.
struct extraction_case {
    std::string name;
    std::string device;   // JSON text
    std::string entry;    // compact JSON; empty when no entry
    std::string warning;  // a line that must be logged, or empty
};

// Taken together, the expected entries show that timestamp comes from the first channel in
// channel_list, not the first by key. In the first case humidity sorts first, yet T1 comes from
// temperature. In the ghost case the first listed channel has no value, so timestamp is empty even
// though temperature has T1.
const std::vector<extraction_case> cases{
    {"values are written in key order, not list order",
     R"({"info":{"serial":"S1"},"channel_list":["temperature","humidity"],"channels":{
        "temperature":{"value":{"magnitude":21.5,"timestamp":"T1","unit":"°C"}},
        "humidity":{"value":{"magnitude":40,"timestamp":"T2","unit":"%"}}}})",
     R"({"serial":"S1","timestamp":"T1","values":{"humidity":{"magnitude":40.0,"unit":"%"},"temperature":{"magnitude":21.5,"unit":"°C"}}})",
     ""},
    {"a value in error gives the error only, and its timestamp still counts",
     R"({"info":{"serial":"S1"},"channel_list":["co2","temperature"],"channels":{
        "co2":{"value":{"timestamp":"T1","unit":"ppm","magnitude":null,"error":"No Data"}},
        "temperature":{"value":{"magnitude":1,"timestamp":"T9","unit":"°C"}}}})",
     R"({"serial":"S1","timestamp":"T1","values":{"co2":{"error":"No Data"},"temperature":{"magnitude":1.0,"unit":"°C"}}})",
     ""},
    {"an integer magnitude is written as a double",
     R"({"info":{"serial":"S1"},"channel_list":["count"],"channels":{
        "count":{"value":{"magnitude":42,"timestamp":"T","unit":""}}}})",
     R"({"serial":"S1","timestamp":"T","values":{"count":{"magnitude":42.0,"unit":""}}})", ""},
    {"a listed channel without a value is no reading, never 0.0",
     R"({"info":{"serial":"S1"},"channel_list":["ghost","temperature"],"channels":{
        "temperature":{"value":{"magnitude":1,"timestamp":"T1","unit":"°C"}}}})",
     R"({"serial":"S1","timestamp":"","values":{"ghost":{"error":"No Data"},"temperature":{"magnitude":1.0,"unit":"°C"}}})",
     ""},
    {"a null or text magnitude is no reading either",
     R"({"info":{"serial":"S1"},"channel_list":["a","b"],"channels":{
        "a":{"value":{"magnitude":null,"unit":"m"}},"b":{"value":{"magnitude":"3","unit":"m"}}}})",
     R"({"serial":"S1","timestamp":"","values":{"a":{"error":"No Data"},"b":{"error":"No Data"}}})", ""},
    {"an error of another type gives an empty error text",
     R"({"info":{"serial":"S1"},"channel_list":["a"],"channels":{"a":{"value":{"error":3}}}})",
     R"({"serial":"S1","timestamp":"","values":{"a":{"error":""}}})", ""},
    {"a missing unit reads as empty text",
     R"({"info":{"serial":"S1"},"channel_list":["a"],"channels":{"a":{"value":{"magnitude":-1.25}}}})",
     R"({"serial":"S1","timestamp":"","values":{"a":{"magnitude":-1.25,"unit":""}}})", ""},
    {"keys holding slash and tilde are member names",
     R"({"info":{"serial":"S1"},"channel_list":["a/b","~x"],"channels":{
        "a/b":{"value":{"magnitude":1,"timestamp":"T1","unit":"u"}},
        "~x":{"value":{"magnitude":2,"timestamp":"T2","unit":"v"}}}})",
     R"({"serial":"S1","timestamp":"T1","values":{"a/b":{"magnitude":1.0,"unit":"u"},"~x":{"magnitude":2.0,"unit":"v"}}})",
     ""},
    {"no channel list", R"({"info":{"serial":"S1"}})", "", "unable to get channel list from serial(S1)"},
    {"an empty channel list", R"({"info":{"serial":"S1"},"channel_list":[]})", "",
     "unable to get channel list from serial(S1)"},
    {"a channel list with a number", R"({"info":{"serial":"S1"},"channel_list":["a",1]})", "",
     "unable to get channel list from serial(S1)"},
    {"an empty serial", R"({"info":{"serial":""},"channel_list":["a"]})", "", "unable to get serial from device"},
    {"a serial that is a number", R"({"info":{"serial":7},"channel_list":["a"]})", "",
     "unable to get serial from device"},
    {"not an object", "[1,2]", "", "unable to get serial from device"},
};

TEST(measurement_extraction, builds_entries_or_refuses_with_a_warning) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        morvex::testing::log_capture capture;
        // entry starts as a string so that a refusal which wrote anything into it would be caught.
        json entry = "untouched";
        const bool built = extract_measurement(json::parse(c.device), entry);
        EXPECT_EQ(built, !c.entry.empty());
        // On refusal both sides are empty text, so only the untouched check below says anything
        // about entry.
        EXPECT_EQ(built ? entry.dump() : "", c.entry);
        if (!built) {
            EXPECT_EQ(entry, "untouched");
        }
        // A warning case must log both the level tag and the message; any other case must log
        // nothing at all.
        if (!c.warning.empty()) {
            EXPECT_TRUE(capture.contains("[warning]")) << c.warning;
            EXPECT_TRUE(capture.contains(c.warning));
        } else {
            EXPECT_TRUE(capture.lines().empty());
        }
    }
}

// A one-channel device whose info.serial is set apart from the key it is stored under, so the
// tests can tell the two apart.
json device(const std::string& serial) {
    json result = json::parse(R"({"channel_list":["t"]})");
    result["info"]["serial"] = serial;
    result["channels"]["t"]["value"] = value(1, "°C", "T");
    return result;
}

TEST(measurement_extraction, a_store_gives_entries_in_serial_order_and_skips_bad_devices) {
    morvex::testing::log_capture capture;
    json store = json::object();
    store["B2"] = device("B2");
    store["A1"] = device("A1");
    store["C3"] = json::parse(R"({"info":{"serial":"C3"}})");
    // K1 holds a device whose serial is S2. nlohmann::json iterates object keys in sorted order,
    // so the walk meets A1, B2, C3, K1; C3 lacks a channel list and is dropped, leaving three
    // entries.
    store["K1"] = device("S2");
    const auto entries = get_measurements(store);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0]["serial"], "A1");
    EXPECT_EQ(entries[1]["serial"], "B2");
    EXPECT_EQ(entries[2]["serial"], "S2");  // the document's serial, not the key
    // The bad device logs twice: once from extraction and once from the walk that skips it.
    EXPECT_TRUE(capture.contains("unable to get channel list from serial(C3)"));
    EXPECT_TRUE(capture.contains("unable to extract the measurement from serial(C3)"));

    capture.clear();
    // Empty and null stores give an empty array without logging, and an array of devices is walked
    // like the values of an object.
    EXPECT_EQ(get_measurements(json::object()), json::array());
    EXPECT_EQ(get_measurements(nullptr), json::array());
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(get_measurements(json::array({device("X")})).size(), 1U);
}

TEST(measurement_extraction, one_device_is_found_by_its_exact_key_only) {
    json store = json::object();
    store["S1"] = device("S1");
    store["a/b"] = device("AB");
    store["~2"] = device("T2");
    json entry = "untouched";
    // Lookup is by exact member name. A lower-case key, a slash path and the empty key all miss,
    // and an array is not indexed by "0".
    EXPECT_FALSE(get_measurement(store, "s1", entry));
    EXPECT_FALSE(get_measurement(store, "S1/info", entry));
    EXPECT_FALSE(get_measurement(store, "", entry));
    EXPECT_FALSE(get_measurement(json::array(), "0", entry));
    EXPECT_EQ(entry, "untouched");
    // Keys with '/' and '~', the characters JSON Pointer treats specially, are found as plain
    // names.
    ASSERT_TRUE(get_measurement(store, "a/b", entry));
    EXPECT_EQ(entry["serial"], "AB");
    ASSERT_TRUE(get_measurement(store, "~2", entry));
    EXPECT_EQ(entry["serial"], "T2");
    ASSERT_TRUE(get_measurement(store, "S1", entry));
    EXPECT_EQ(entry["serial"], "S1");
}

}  // namespace
