// The 3.8.0 route set over a real connection: the server_info greeting, the replay after it,
// and broadcasts passed on unchanged.

#include <atomic>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/server/client_tools.hpp"
#include "morvex/gateway/ws/routes/v3_8_0.hpp"
#include "morvex/gateway/ws/utils/server_info.hpp"
#include "morvex/testing/log_capture.hpp"
#include "ws/routes/command_server.hpp"

namespace {

using morvex::gateway::http::testing::run_command;
using morvex::gateway::ws::testing::command_server;
using nlohmann::json;

// Runs the client in "greeting" mode to read count messages. stderr is merged into the output, so
// any client error shows up as extra lines and breaks the size checks.
std::vector<std::string> greeting(std::uint16_t port, int count) {
    const char* dir = std::getenv("MORVEX_SOURCE_DIR");
    const std::string script =
        std::string(dir != nullptr ? dir : MORVEX_SOURCE_DIR) + "/gateway/tests/ws/routes/command_client.py";
    const auto result = run_command("/usr/bin/python3 " + script + " " + std::to_string(port) + " greeting " +
                                    std::to_string(count) + " 2>&1");
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "password" appears in two places, once as a number; "passwords" and "username" are similar keys
// that must be kept.
json configuration_with_passwords() {
    return {{"service",
             {{"mqtt", {{"clients", {{"defaults", {{"password", "hunter2"}, {"username", "u"}}}}}}},
              {"http", {{"port", 11395}}}}},
            {"other", {{"vault", {{"password", 42}, {"passwords", "kept"}}}}}};
}

TEST(ws_route_v3_8_0, a_new_client_gets_server_info_with_passwords_masked_then_every_stored_device) {
    // Two clients, one after the other: the first reads the greeting and four replayed devices,
    // the second only the greeting, which shows that the greeting is sent to each new connection.
    command_server server(configuration_with_passwords());
    const auto first = greeting(server.port(), 5);
    const auto second = greeting(server.port(), 1);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 1u);

    const json info = json::parse(first[0]);
    EXPECT_TRUE(morvex::gateway::ws::utils::server_info_is_valid(info, false));
    json expected_config = configuration_with_passwords();
    // Both "password" values become "****", including the number 42; the rest of the configuration
    // comes back unchanged.
    expected_config["service"]["mqtt"]["clients"]["defaults"]["password"] = "****";
    expected_config["other"]["vault"]["password"] = "****";
    EXPECT_EQ(info["config"], expected_config);
    EXPECT_EQ(first[0].find("hunter2"), std::string::npos);
    EXPECT_EQ(info["info"]["status"], "ok");
    EXPECT_EQ(info["info"]["service_name"], "morvex-device-service");
    EXPECT_EQ(info["info"]["version"]["major"], 3);
    EXPECT_EQ(info["info"]["version"]["minor"], 8);
    EXPECT_EQ(info["info"]["version"]["patch"], 0);
    EXPECT_EQ(info["info"]["version"]["tweak"], 0);
    EXPECT_EQ(info["info"]["version"]["tag"], "v3.8.0-r7");
    EXPECT_EQ(info["features"],
              json::parse(R"({"features":{"exhaustive_devices":true,"exhaustive_products":true,
                  "kvn":{"100":{"asc":true,"frc":true,"kz":false},"200":{"asc":false,"frc":false,"kz":true},
                         "300":{"asc":false,"frc":false,"kz":false}},"user_calibration":true}})"));
    // Compact, keys in order.
    EXPECT_EQ(first[0], info.dump());

    // The USB devices in serial order, then the hub devices.
    std::vector<std::string> replayed;
    for (std::size_t i = 1; i < first.size(); ++i) {
        const json message = json::parse(first[i]);
        EXPECT_EQ(message["type"], "add_event");
        replayed.push_back(message["serial"]);
    }
    // By byte order "CAL1" < "K140" < "K280" < "S/1".
    EXPECT_EQ(replayed, (std::vector<std::string>{"CAL1", "K140", "K280", "S/1"}));

    const json again = json::parse(second[0]);
    EXPECT_EQ(again["info"], info["info"]);
    EXPECT_EQ(again["features"], info["features"]);
}

TEST(ws_route_v3_8_0, a_broadcast_reaches_the_client_as_the_compact_text_of_the_message) {
    command_server server;
    const json message = {{"type", "update_value"}, {"serial", "K140"}, {"x", {{"b", 1}, {"a", "é"}}}};
    // std::launch::async runs the client on its own thread while this thread broadcasts; server is
    // captured by reference and outlives the future.
    auto client = std::async(std::launch::async, [&] { return greeting(server.port(), 7); });
    // Broadcast until the client has its messages: it joins at some point of this loop.
    while (client.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        server.ws->send_message(message);
    }
    const auto lines = client.get();
    ASSERT_EQ(lines.size(), 7u);
    // The seventh line must equal a compact dump of the message, with keys sorted and "é" kept as
    // UTF-8 text.
    EXPECT_EQ(lines[6], message.dump());
}

TEST(ws_route_v3_8_0, a_second_init_is_refused_and_leaves_the_route_as_it_was) {
    morvex::testing::log_capture logs;
    morvex::gateway::ws::routes::v3_8_0 routes;
    morvex::gateway::ws::route_table table;
    // Null managers are enough here, since only init and the route table are exercised.
    ASSERT_TRUE(routes.init(table, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(routes.init(table, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(logs.contains("WS v3.8.0 routes are already initialized"));
    // The refused second init adds no route, so the table still holds exactly one.
    ASSERT_EQ(table.size(), 1u);
    json out;
    // The route's send triage passes the message through unchanged.
    EXPECT_TRUE(table.at("/3.8.0/ws/exhaustive").on_send_triage(json{{"a", 1}}, out));
    EXPECT_EQ(out, json({{"a", 1}}));
}

}  // namespace
