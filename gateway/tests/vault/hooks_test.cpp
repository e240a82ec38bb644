/*
 * Drives a vault through one device's add, update and remove and checks every MQTT topic and
 * payload and every WebSocket message it emits, in a single interleaved list. A second test checks
 * that a device with no channels publishes only its meta message. A third checks that connecting a
 * WebSocket client replays the stored devices. sensor() builds the device, product and exhaustive
 * documents with one fixed reading time, so MQTT payloads compare as exact text. without_time
 * checks the form of each WebSocket message's wall-clock timestamp and blanks it.
 */
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/common/timing/time_text.hpp"
#include "morvex/protocol/definitions/value_json.hpp"
#include "morvex/protocol/unit/conversion.hpp"
#include "morvex/testing/log_capture.hpp"
#include "vault/vault_fixture.hpp"

namespace {

using morvex::gateway::vault::testing::json;
using morvex::gateway::vault::testing::vault_fixture;
namespace protocol = morvex::protocol;

// A sensor with a temperature shown in fahrenheit, a humidity, an internal temperature and a
// CO2 channel whose reading is an error.
struct sensor_documents {
    json device;
    // Copy of device whose internal_temperature channel also carries "internal": true, which is
    // how the WebSocket add_event message shows it.
    json exhaustive;
    json product = json::parse(R"({"info":{"name":"USB-MOCK200"}})");
    json exhaustive_product = json::parse(R"({"channels":{"co2":{"details":{"internal":false}},
        "internal_temperature":{"details":{"internal":true}}},"info":{"name":"USB-MOCK200"}})");
};

// Every channel value goes through quantity_to_json with the same reading time, so each channel
// timestamp in the expected texts is identical.
sensor_documents sensor() {
    const auto time = morvex::common::make_utc_time_point(2026, 1, 2, 3, 4, 5) + std::chrono::milliseconds(678);
    // 21.5 °C is 21.5 × 9 / 5 + 32 = 70.7 °F, which as a float prints as 70.69999694824219 in the
    // expected payloads.
    const auto fahrenheit = protocol::convert_quantity(protocol::make_float_quantity(protocol::unit::celsius, 21.5f),
                                                       protocol::unit::fahrenheit, true);
    // The vector order (temperature, relative_humidity, internal_temperature, co2) becomes the
    // channel_list order. The channels object itself serialises with its keys sorted.
    const std::vector<std::pair<std::string, protocol::quantity>> channels{
        {"temperature", fahrenheit},
        {"relative_humidity", protocol::make_float_quantity(protocol::unit::relative_humidity, 40.25f)},
        {"internal_temperature", protocol::make_float_quantity(protocol::unit::celsius, 30.5f)},
        {"co2", protocol::make_error_quantity(protocol::unit::ppm, protocol::status_code::NoData)},
    };
    sensor_documents d;
    d.device = json::parse(R"({"model":"USB-MOCK200","info":{"serial":"TH0001","product":"USB-MOCK200"}})");
    for (const auto& [key, q] : channels) {
        d.device["channel_list"].push_back(key);
        json value;
        protocol::quantity_to_json(value, q, time);
        d.device["channels"][key]["value"] = value;
    }
    d.exhaustive = d.device;
    d.exhaustive["channels"]["internal_temperature"]["internal"] = true;
    return d;
}

// The message with its timestamp replaced, after checking its form.
std::string without_time(json message) {
    // Accepts only UTC text with milliseconds. The replacement value lets messages stamped with
    // the current time compare as exact strings.
    static const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    EXPECT_TRUE(std::regex_match(message.value("timestamp", ""), utc)) << message.dump();
    message["timestamp"] = "NOW";
    return message.dump();
}

const char* const th_time = "2026-01-02T03:04:05.678Z";

TEST(vault_hooks, every_payload_and_message_of_a_device_in_order) {
    vault_fixture f(false);
    // One list of both handles' calls shows how MQTT and WebSocket interleave.
    std::vector<std::string> order;
    morvex::gateway::mqtt::handle::manager mqtt;
    mqtt.publish = [&](const std::string& topic, const std::string& payload) { order.push_back(topic + " " + payload); };
    morvex::gateway::ws::handle::manager ws;
    ws.send_message = [&](const json& message) { order.push_back("ws " + without_time(message)); };
    ASSERT_TRUE(f.vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, mqtt, ws));

    const auto d = sensor();
    f.vault->add_device("TH0001", "usbvesko", "USB-MOCK200", d.device, d.product, d.exhaustive, d.exhaustive_product);
    // One JSON Patch operation that changes only the humidity magnitude, from 40.25 to 41.5. The
    // same patch is passed for both patch arguments of update.
    const json patch = json::parse(R"([{"op":"replace","path":"/channels/relative_humidity/value/magnitude","value":41.5}])");
    f.update("TH0001", "usbvesko", patch, patch);
    f.remove("TH0001", "usbvesko");
    f.drain();

    // This is the channels object as the WebSocket messages carry it: keys sorted, the internal
    // flag only on internal_temperature, and co2 with a null magnitude and its error text.
    // HUMIDITY stands for the magnitude that differs between add and update.
    const std::string channels =
        R"({"co2":{"value":{"error":"No Data","magnitude":null,"timestamp":"2026-01-02T03:04:05.678Z","unit":"ppm"}},)"
        R"("internal_temperature":{"internal":true,"value":{"magnitude":30.5,"timestamp":"2026-01-02T03:04:05.678Z","unit":"°C"}},)"
        R"("relative_humidity":{"value":{"magnitude":HUMIDITY,"timestamp":"2026-01-02T03:04:05.678Z","unit":"%RH"}},)"
        R"("temperature":{"value":{"magnitude":70.69999694824219,"timestamp":"2026-01-02T03:04:05.678Z","unit":"°F"}}})";
    const auto with_humidity = [&](const std::string& value) {
        return std::regex_replace(channels, std::regex("HUMIDITY"), value);
    };
    // For each operation the MQTT publishes come before the WebSocket message. Add gives events,
    // meta and values, then add_event; update gives only values, then update_value; remove gives
    // events, then remove_event. MQTT values show an error channel as {"error":...} and the others
    // as {"value":...}, and keep the reading time.
    const std::vector<std::string> expected{
        R"(events/TH0001 {"event":"device connected","product":"USB-MOCK200","serial":"TH0001","timestamp":"2026-01-02T03:04:05.678Z"})",
        R"(meta/TH0001 {"co2":{"unit":"ppm"},"internal_temperature":{"unit":"°C"},"relative_humidity":{"unit":"%RH"},"temperature":{"unit":"°F"}})",
        R"(values/TH0001 {"co2":{"error":"No Data"},"internal_temperature":{"value":30.5},"relative_humidity":{"value":40.25},"temperature":{"value":70.69999694824219},"timestamp":"2026-01-02T03:04:05.678Z"})",
        R"(ws {"event":"device connected","exhaustive_devices":{"channel_list":["temperature","relative_humidity","internal_temperature","co2"],"channels":)" +
            with_humidity("40.25") +
            R"(,"info":{"product":"USB-MOCK200","serial":"TH0001"},"model":"USB-MOCK200"},"exhaustive_product":{"channels":{"co2":{"details":{"internal":false}},"internal_temperature":{"details":{"internal":true}}},"info":{"name":"USB-MOCK200"}},"product":"USB-MOCK200","serial":"TH0001","timestamp":"NOW","type":"add_event"})",
        R"(values/TH0001 {"co2":{"error":"No Data"},"internal_temperature":{"value":30.5},"relative_humidity":{"value":41.5},"temperature":{"value":70.69999694824219},"timestamp":"2026-01-02T03:04:05.678Z"})",
        R"(ws {"exhaustive_devices":{"channels":)" + with_humidity("41.5") +
            R"(},"serial":"TH0001","timestamp":"NOW","type":"update_value"})",
        R"(events/TH0001 {"event":"device disconnected","product":"USB-MOCK200","serial":"TH0001","timestamp":"2026-01-02T03:04:05.678Z"})",
        R"(ws {"event":"device disconnected","product":"USB-MOCK200","serial":"TH0001","timestamp":"NOW","type":"remove_event"})",
    };
    // Size is asserted first so the loop never indexes past order; the streamed index names the
    // message that differs.
    ASSERT_EQ(order.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(order[i], expected[i]) << i;
    }
}

TEST(vault_hooks, an_empty_channel_list_publishes_only_the_meta_message) {
    morvex::testing::log_capture capture;
    vault_fixture f;
    f.add("S1", "usbvesko", "M", {});
    f.update("S1", "usbvesko", json::array(), json::array());
    f.remove("S1", "usbvesko");
    f.drain();
    // Of the three operations, only the meta message reaches MQTT, and its payload is an empty
    // object. The events and values messages are not published.
    ASSERT_EQ(f.record.published.size(), 1U);
    EXPECT_EQ(f.record.published[0], (std::pair<std::string, std::string>{"meta/S1", "{}"}));
    // WebSocket messages are still sent for all three operations even though the channel list is
    // empty.
    EXPECT_EQ(f.record.messages(), (std::vector<std::string>{"add_event S1", "update_value S1", "remove_event S1"}));
    std::size_t warnings = 0;
    for (const auto& line : capture.lines()) {
        warnings += line.find("invalid device JSON: channels cannot be empty") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 4U);  // connected and values on add, values on update, disconnected on remove
}

TEST(vault_replay, sends_usb_then_hubs_then_hub_devices_in_serial_order_with_one_timestamp) {
    morvex::testing::log_capture capture;
    vault_fixture f;
    std::vector<json> received;
    const auto send = [&received](const json& message) { received.push_back(message); };
    // With no devices stored, replay sends nothing.
    f.vault->process_on_ws_client_connected_callbacks(send);
    EXPECT_TRUE(received.empty());

    f.add("U2", "usbvesko", "M");
    f.add("L1", "veskonet:H1", "M");
    f.add("U1", "usbvesko", "M");
    f.add("H1", "lumivane:a:1", "HUB");
    // U3's device document is empty, so its model reads as empty text and matches no product.
    // Replay skips it with the warning checked below.
    f.vault->add_device("U3", "usbvesko", "NOMODEL", {}, {}, json::object(), {});  // no "/model"
    f.drain();
    // Replay sends the USB devices first in serial order (U1 before U2, though U2 was added
    // first), then H1, then L1. U3 is absent.
    f.vault->process_on_ws_client_connected_callbacks(send);
    std::vector<std::string> order;
    for (const auto& message : received) {
        order.push_back(message["type"].get<std::string>() + " " + message["serial"].get<std::string>());
        // Every replayed message carries the first message's timestamp, so one connect yields a
        // single time.
        EXPECT_EQ(message["timestamp"], received.front()["timestamp"]);
        EXPECT_EQ(message["exhaustive_product"]["exhaustive"], true);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"add_event U1", "add_event U2", "add_event H1", "add_event L1"}));
    EXPECT_TRUE(capture.contains("replay: skipping usb device(U3) - no product for model()"));

    // Posted to the executor given, not run inside the call.
    received.clear();
    asio::io_context ws_thread;
    // Nothing is sent until the io_context runs the posted work; poll then delivers all four
    // add_event messages.
    f.vault->on_ws_client_connected(ws_thread.get_executor(), send);
    EXPECT_TRUE(received.empty());
    ws_thread.poll();
    EXPECT_EQ(received.size(), 4U);
}

}  // namespace
