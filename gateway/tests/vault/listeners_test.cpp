// The vault builds the messages of its hooks only while its handles have someone to send them
// to; the replays for newcomers are built whenever asked.

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/gateway/mqtt/utils/messages.hpp"
#include "morvex/gateway/ws/utils/event_messages.hpp"
#include "vault/vault_fixture.hpp"

namespace {

using morvex::gateway::vault::testing::json;
using morvex::gateway::vault::testing::magnitude_patch;
using morvex::gateway::vault::testing::vault_fixture;
namespace mqtt_utils = morvex::gateway::mqtt::utils;
namespace ws_utils = morvex::gateway::ws::utils;
using time_point = std::chrono::system_clock::time_point;

// Counts every message built through either handle. The builder lambdas capture nothing, so the
// counter is a global; the parameterised test resets it before each run.
std::atomic<int> built{0};

// The standard handles with builders that count what they build.
struct counting_handles {
    // The listening callbacks read these flags on every call, so changing them mid-test changes
    // what the vault builds from then on.
    bool mqtt_listens = false;
    bool ws_listens = false;

    // Starts from the fixture's recording handle and replaces only listening and the builders, so
    // whatever is sent still reaches the recorder, and each built message adds one to built.
    morvex::gateway::mqtt::handle::manager mqtt(vault_fixture& f) {
        auto handle = f.record.mqtt_handle();
        // Captures this, so the counting_handles object must outlive the vault's use of the
        // handle.
        handle.listening = [this] { return mqtt_listens; };
        handle.device_connected_message = [](std::string& t, std::string& p, const json& d) {
            ++built;
            return mqtt_utils::device_connected_message(t, p, d);
        };
        handle.meta_message = [](std::string& t, std::string& p, const json& d) {
            ++built;
            return mqtt_utils::meta_message(t, p, d);
        };
        handle.values_message = [](std::string& t, std::string& p, const json& d) {
            ++built;
            return mqtt_utils::values_message(t, p, d);
        };
        handle.device_disconnected_message = [](std::string& t, std::string& p, const json& d) {
            ++built;
            return mqtt_utils::device_disconnected_message(t, p, d);
        };
        return handle;
    }
    morvex::gateway::ws::handle::manager ws(vault_fixture& f) {
        auto handle = f.record.ws_handle();
        handle.listening = [this] { return ws_listens; };
        handle.add_event = [](time_point t, const json& d, const json& p) {
            ++built;
            return ws_utils::add_event(t, d, p);
        };
        handle.remove_event = [](time_point t, const json& d) {
            ++built;
            return ws_utils::remove_event(t, d);
        };
        handle.update_value = [](time_point t, const json& d) {
            ++built;
            return ws_utils::update_value(t, d);
        };
        return handle;
    }
};

struct listener_case {
    bool mqtt;
    bool ws;
    std::vector<std::string> topics;
    std::vector<std::string> messages;
};

class vault_listeners : public ::testing::TestWithParam<listener_case> {};

TEST_P(vault_listeners, build_messages_only_for_the_interfaces_with_someone_to_send_to) {
    built = 0;
    // Aggregate initialisation sets mqtt_listens and ws_listens from the case.
    counting_handles handles{GetParam().mqtt, GetParam().ws};
    // The fixture built with false leaves the vault uninitialised, so init_impl below registers
    // these handles; manager_test shows a default fixture is already initialised.
    vault_fixture f(false);
    ASSERT_TRUE(f.vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, handles.mqtt(f),
                                   handles.ws(f)));
    f.add("S1", "usbvesko", "M");
    // The same patch serves as the device patch and the exhaustive one.
    f.update("S1", "usbvesko", magnitude_patch({"temperature"}, 3), magnitude_patch({"temperature"}, 3));
    f.remove("S1", "usbvesko");
    f.drain();
    EXPECT_EQ(f.record.topics(), GetParam().topics);
    EXPECT_EQ(f.record.messages(), GetParam().messages);
    // Each recorded topic or message was built exactly once, and nothing was built for a handle
    // that did not listen: with only MQTT listening, 5 topics and 0 messages give built == 5.
    EXPECT_EQ(built.load(), static_cast<int>(GetParam().topics.size() + GetParam().messages.size()));
}

INSTANTIATE_TEST_SUITE_P(
    vault, vault_listeners,
    ::testing::Values(listener_case{false, false, {}, {}},
                      listener_case{true, false, {"events/S1", "meta/S1", "values/S1", "values/S1", "events/S1"}, {}},
                      listener_case{false, true, {}, {"add_event S1", "update_value S1", "remove_event S1"}},
                      listener_case{true,
                                    true,
                                    {"events/S1", "meta/S1", "values/S1", "values/S1", "events/S1"},
                                    {"add_event S1", "update_value S1", "remove_event S1"}}));

TEST(vault_listeners, newcomers_get_their_replays_though_nobody_listened_before) {
    counting_handles handles;
    vault_fixture f(false);
    ASSERT_TRUE(f.vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, handles.mqtt(f),
                                   handles.ws(f)));
    f.add("S1", "usbvesko", "M");
    f.update("S1", "usbvesko", magnitude_patch({"temperature"}, 3), magnitude_patch({"temperature"}, 3));
    f.drain();
    // Nobody listened, so nothing was sent.
    ASSERT_TRUE(f.record.topics().empty());

    std::vector<std::pair<std::string, std::string>> replay;
    // The replay is built for the new client even though listening was false for every earlier
    // event.
    f.vault->on_mqtt_client_connected([&](auto messages) { replay = std::move(messages); });
    std::vector<json> ws_replay;
    f.vault->process_on_ws_client_connected_callbacks([&](const json& message) { ws_replay.push_back(message); });
    f.drain();
    // Three MQTT messages; the third is values/S1, carrying the updated temperature 3.
    ASSERT_EQ(replay.size(), 3u);
    EXPECT_EQ(replay[2].first, "values/S1");
    EXPECT_EQ(json::parse(replay[2].second)["temperature"]["value"], 3);
    ASSERT_EQ(ws_replay.size(), 1u);
    // The WebSocket replay is a single message that holds the exhaustive document.
    EXPECT_EQ(ws_replay[0]["exhaustive_devices"]["channels"]["temperature"]["value"]["magnitude"], 3);

    // Once someone listens, the next update is built and sent.
    handles.mqtt_listens = true;
    handles.ws_listens = true;
    f.update("S1", "usbvesko", magnitude_patch({"temperature"}, 4), magnitude_patch({"temperature"}, 4));
    f.drain();
    EXPECT_EQ(f.record.topics(), std::vector<std::string>{"values/S1"});
    EXPECT_EQ(f.record.messages(), std::vector<std::string>{"update_value S1"});
}

}  // namespace
