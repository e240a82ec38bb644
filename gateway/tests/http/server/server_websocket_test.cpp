// The WebSocket side of the server against python3-websockets clients.

#include <future>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/server/client_tools.hpp"
#include "http/server/test_server.hpp"

namespace {

using morvex::gateway::http::testing::test_server;
using morvex::gateway::http::testing::ws_scenario;
using events = test_server::ws_events;
using ::testing::HasSubstr;

TEST(websocket_server, echoes_joins_fragments_answers_pings_and_closes_once) {
    test_server server;
    const auto result = ws_scenario(server.port(), "echo");
    EXPECT_EQ(result.output, "echo: hello\necho: fragmented\npong\nclosed: 1000\n");
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 1; }));
    const auto seen = server.events();
    ASSERT_EQ(seen.opened.size(), 1u);
    EXPECT_EQ(seen.opened[0].path, "/some/path");
    EXPECT_EQ(seen.opened[0].params, (std::map<std::string, std::string>{{"name", "a b"}, {"x", "A"}}));
    EXPECT_EQ(seen.messages, (std::vector<std::string>{"hello", "fragmented", "close-me"}));
    EXPECT_EQ(seen.closed[0], seen.last_channel->id());
    EXPECT_FALSE(seen.last_channel->is_connected());
    EXPECT_FALSE(seen.last_channel->send("late"));
}

TEST(websocket_server, incoming_messages_are_bounded) {
    test_server server;
    EXPECT_EQ(ws_scenario(server.port(), "at_limit").output, "echo length: 65536\n");
    EXPECT_EQ(ws_scenario(server.port(), "oversized").output, "closed: 1009\n");
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 2; }));
    EXPECT_EQ(server.events().messages.size(), 1u);
}

TEST(websocket_server, a_client_close_gives_one_close_event_and_ids_differ) {
    test_server server;
    EXPECT_EQ(ws_scenario(server.port(), "client_close").output, "client closed\n");
    EXPECT_EQ(ws_scenario(server.port(), "client_close").output, "client closed\n");
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 2; }));
    const auto seen = server.events();
    EXPECT_NE(seen.closed[0], seen.closed[1]);
}

TEST(websocket_server, an_upgrade_from_a_foreign_page_or_for_another_host_is_refused) {
    test_server server;
    EXPECT_EQ(ws_scenario(server.port(), "foreign_origin").output, "refused: 403\n");
    EXPECT_EQ(ws_scenario(server.port(), "foreign_host").output, "refused: 403\n");
    EXPECT_TRUE(server.events().opened.empty());
}

TEST(websocket_server, sends_from_another_thread_arrive) {
    test_server server;
    auto client = std::async(std::launch::async, [&] { return ws_scenario(server.port(), "receive3"); });
    ASSERT_TRUE(server.wait_for([](const events& e) { return !e.messages.empty(); }));
    const auto channel = server.events().last_channel;
    EXPECT_TRUE(channel->is_connected());
    std::thread other([&] {
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(channel->send("m" + std::to_string(i)));
        }
    });
    other.join();
    EXPECT_EQ(client.get().output, "got: m1\ngot: m2\ngot: m3\n");
}

TEST(websocket_server, a_client_that_does_not_read_is_closed_at_its_output_cap) {
    test_server server;
    auto client = std::async(std::launch::async, [&] { return ws_scenario(server.port(), "stall"); });
    ASSERT_TRUE(server.wait_for([](const events& e) { return !e.messages.empty(); }));
    const auto channel = server.events().last_channel;
    const std::string chunk(60 * 1024, 's');
    int accepted = 0;
    while (accepted < 4000 && channel->send(chunk)) {
        ++accepted;
    }
    EXPECT_LT(accepted, 4000);
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 1; }));
    EXPECT_FALSE(channel->is_connected());
    client.wait();
}

TEST(websocket_server, stop_closes_clients_with_one_close_event) {
    test_server server;
    auto client = std::async(std::launch::async, [&] { return ws_scenario(server.port(), "wait_close"); });
    ASSERT_TRUE(server.wait_for([](const events& e) { return !e.messages.empty(); }));
    server.raw().stop();
    const auto output = client.get().output;
    EXPECT_THAT(output, HasSubstr("closed:"));
    const auto seen = server.events();
    EXPECT_EQ(seen.closed.size(), 1u);
    EXPECT_FALSE(seen.last_channel->send("after stop"));
    seen.last_channel->close();
}

}  // namespace
