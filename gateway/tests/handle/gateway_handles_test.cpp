/*
 * Tests the mqtt and ws handle managers. Each forwards calls to the shared object it was built
 * from and keeps that object alive through what it holds. The recording types store every call as
 * text so that the forwarded calls can be compared exactly.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/mqtt/handle.hpp"
#include "morvex/gateway/ws/handle.hpp"
#include "morvex/gateway/ws/websocket_service.hpp"

namespace {

struct recording_mqtt {
    std::vector<std::string> published;
    void publish(const std::string& topic, const std::string& payload) { published.push_back(topic + "=" + payload); }
};

struct recording_ws {
    morvex::gateway::ws::websocket_service service;
    std::vector<std::string> sent;
    void send_message(const nlohmann::json& message) { sent.push_back(message.dump()); }
};

TEST(mqtt_handle, publishes_through_its_manager_and_keeps_it_alive) {
    std::weak_ptr<recording_mqtt> watch;
    morvex::gateway::mqtt::handle::manager copy;
    {
        auto mqtt = std::make_shared<recording_mqtt>();
        watch = mqtt;
        morvex::gateway::mqtt::handle::manager handle(mqtt);
        // copy outlives both handle and the local shared pointer, so the object stays alive only
        // through copy.
        copy = handle;
    }
    ASSERT_FALSE(watch.expired());
    copy.publish("broker/values/S1", "{}");
    EXPECT_EQ(watch.lock()->published, std::vector<std::string>{"broker/values/S1={}"});
    // Clearing the last handle releases the object.
    copy = {};
    EXPECT_TRUE(watch.expired());
}

TEST(ws_handle, sends_through_its_manager_and_points_at_its_service) {
    auto ws = std::make_shared<recording_ws>();
    morvex::gateway::ws::handle::manager handle(ws);
    handle.send_message({{"type", "update_value"}});
    EXPECT_EQ(ws->sent, std::vector<std::string>{R"({"type":"update_value"})"});
    ASSERT_EQ(handle.service, &ws->service);

    // A copied send_message callable keeps the object alive on its own after the handle is
    // cleared. Clearing the handle sets its service pointer to null.
    std::weak_ptr<recording_ws> watch = ws;
    auto send = handle.send_message;
    ws.reset();
    handle = {};
    EXPECT_FALSE(watch.expired());
    send = nullptr;
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(handle.service, nullptr);
}

}  // namespace
