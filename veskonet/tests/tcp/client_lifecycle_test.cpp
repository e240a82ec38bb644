/*
 * Tests the TCP client's start and stop lifecycle against an emulated hub. Each test builds a
 * hub_emulator from a JSON config and drives a hub_session, or a bare client, on one io_context
 * with io.run or run_until. It then checks the connect and disconnect counts, the captured log
 * lines and the client's state. The cases cover: a stop before resolution, a failed resolve, a
 * refused connect, a double stop, a stop from inside the connect callback, requests before
 * connection, nullptr callbacks and a throwing callback.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "hub_session.hpp"
#include "morvex/testing/log_capture.hpp"

namespace morvex::veskonet::tcp {
namespace {

using namespace veskonet::testing;
using morvex::testing::hub_emulator;

// Config holding one hub named "a" that has a single device.
std::string one_hub() {
    return nlohmann::json{{"hubs", {emulated_hub("a", "HUB0001", {emulated_device("DEV0001", 1, false)})}}}.dump();
}

// A port on which nothing listens.
std::uint16_t closed_port(asio::io_context& io) {
    // Binding to port 0 lets the OS pick a free port. The acceptor closes when the function
    // returns, so nothing listens there afterwards and a connect to it is refused.
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

TEST(client_lifecycle, stop_abandons_a_pending_resolve_or_connect) {
    hub_emulator hubs(one_hub());
    asio::io_context io;
    hub_session s(io, hubs.tcp_port("a"), "localhost");
    morvex::testing::log_capture log;
    s.client->start();
    // The stop comes before io has run at all, so the resolve started by start is still pending
    // when stop runs.
    s.client->stop();
    io.run();  // every pending operation completes
    EXPECT_EQ(s.connects, 0);
    EXPECT_EQ(s.disconnects, 0);
    EXPECT_FALSE(s.client->is_connected());
    EXPECT_TRUE(logged(log, "debug", "resolve abandoned after stop"));

    // Started again, it connects once, with the name and the numeric address in its line.
    s.client->start();
    ASSERT_TRUE(run_until(io, [&] { return s.ready; }, &hubs));
    EXPECT_EQ(s.connects, 1);
    EXPECT_TRUE(logged(log, "info", "connected - asked(localhost) peer(127.0.0.1)"));
    s.client->stop();
}

TEST(client_lifecycle, failed_resolve_and_refused_connect_report_one_disconnect) {
    struct row {
        const char* host;
        const char* line;
    };
    asio::io_context io;
    const std::uint16_t port = closed_port(io);
    // A name under the .invalid domain cannot resolve, while the numeric address skips resolution
    // and is refused at the closed port. Both paths must report exactly one disconnect and no
    // "disconnected" line.
    for (const row& r : {row{"no-such-hub.invalid", "resolve failed: "}, row{"127.0.0.1", "connect failed: "}}) {
        SCOPED_TRACE(r.host);
        morvex::testing::log_capture log;
        hub_session s(io, port, r.host);
        s.client->start();
        ASSERT_TRUE(run_until(io, [&] { return s.disconnects == 1; }));
        // io must be restarted before it can run again after returning. The extra run drains any
        // leftover handlers, so a second disconnect report would be counted.
        io.restart();
        io.run();
        EXPECT_EQ(s.disconnects, 1);
        EXPECT_EQ(s.connects, 0);
        EXPECT_TRUE(logged(log, "warning", r.line));
        EXPECT_FALSE(log.contains("disconnected"));
        // Clearing first means the check below sees only what stop logs on a client that is
        // already disconnected, and it expects nothing.
        log.clear();
        s.client->stop();
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(client_lifecycle, owner_stop_logs_once_and_the_aborted_read_once) {
    hub_emulator hubs(one_hub());
    asio::io_context io;
    hub_session s(io, hubs.tcp_port("a"));
    s.client->start();
    ASSERT_TRUE(run_until(io, [&] { return s.ready; }, &hubs));
    morvex::testing::log_capture log;
    s.client->stop();
    // The second stop must add no disconnect report and no second "disconnected" line.
    s.client->stop();
    io.restart();
    io.run();
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(count_logged(log, "): disconnected"), 1u);
    // The read pending at the stop ends aborted, unless the hub's bytes completed it just before:
    // never more than one such line.
    EXPECT_LE(count_logged(log, "): error: Operation aborted."), 1u);
    EXPECT_TRUE(s.client->connected_devices().empty());

    // A new connection starts with empty bookkeeping and reads again.
    s.ready = false;
    s.client->start();
    ASSERT_TRUE(run_until(io, [&] { return s.ready; }, &hubs));
    // One list came from the first connection and one from the new one, showing that reading
    // starts again after a restart.
    EXPECT_EQ(s.lists.size(), 2u);
    s.client->stop();
}

TEST(client_lifecycle, stop_from_inside_the_connect_callback_leaves_nothing_pending) {
    hub_emulator hubs(one_hub());
    asio::io_context io;
    auto client = std::make_shared<tcp::client>(io.get_executor(), "127.0.0.1", hubs.tcp_port("a"));
    int disconnects = 0;
    client->set_disconnect_callback([&] { ++disconnects; });
    // Stopping inside the connect callback must still report one disconnect. io.run returning
    // shows nothing stayed pending.
    client->set_connect_callback([&] { client->stop(); });
    morvex::testing::log_capture log;
    client->start();
    io.run();  // returns: no read was armed
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(count_logged(log, "): disconnected"), 1u);
    EXPECT_FALSE(log.contains("error:"));
}

TEST(client_lifecycle, requests_are_written_only_while_connected_and_report_sent) {
    hub_emulator hubs(one_hub());
    asio::io_context io;
    hub_session s(io, hubs.tcp_port("a"));
    std::vector<std::string> sent;
    s.client->set_hello_sent_callback([&] { sent.push_back("hello"); });
    s.client->set_list_sent_callback([&] { sent.push_back("list"); });
    s.client->set_subscribe_sent_callback([&] { sent.push_back("subscribe"); });
    s.client->set_unsubscribe_sent_callback([&] { sent.push_back("unsubscribe"); });
    s.client->set_data_sent_callback([&] { sent.push_back("data"); });
    s.client->set_poll_sent_callback([&] { sent.push_back("poll"); });
    s.client->set_align_sent_callback([&] { sent.push_back("align"); });
    s.client->set_ping_sent_callback([&] { sent.push_back("ping"); });

    morvex::testing::log_capture log;
    s.client->send_ping();
    // Before start, nothing is written, but the empty serial is still refused and logged.
    s.client->send_subscribe("");  // the empty serial is still logged
    io.poll();
    EXPECT_TRUE(sent.empty());
    // Exactly one line is logged: the ping sent before the connection logs nothing.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(logged(log, "error", "serial is empty: consider initializing it..."));

    s.client->start();
    ASSERT_TRUE(run_until(io, [&] { return s.ready; }, &hubs));
    s.client->send_unsubscribe("DEV0001");
    // "TOOLONG1" has 8 characters, one more than the 7-byte serial field, so it is refused whole
    // and adds no sent entry.
    s.client->send_subscribe("TOOLONG1");  // refused, never cut
    s.client->send_poll(std::chrono::microseconds(5));
    s.client->send_align(5);
    s.client->send_data();
    s.client->send_ping();
    ASSERT_TRUE(run_until(io, [&] { return sent.size() == 8; }, &hubs));
    // The sent callbacks fire in the order the requests were queued, and the refused subscription
    // leaves no entry, which gives eight in all.
    EXPECT_EQ(sent, (std::vector<std::string>{"hello", "list", "subscribe", "unsubscribe", "poll", "align", "data",
                                              "ping"}));
    EXPECT_TRUE(logged(log, "error", "serial(TOOLONG1) is too long maximum length(7): refusing it"));
    s.client->stop();
}

TEST(client_lifecycle, empty_callbacks_are_refused_and_exceptions_stay_inside) {
    hub_emulator hubs(one_hub());
    asio::io_context io;
    hub_session s(io, hubs.tcp_port("a"));
    morvex::testing::log_capture log;
    // Each nullptr callback is refused with a warning and leaves the earlier callback in place.
    s.client->set_pong_callback(nullptr);
    s.client->set_connect_callback(nullptr);
    EXPECT_TRUE(logged(log, "warning", "): pong callback is nullptr"));
    EXPECT_TRUE(logged(log, "warning", "): connect callback is nullptr"));
    s.client->start();
    ASSERT_TRUE(run_until(io, [&] { return s.ready; }, &hubs));  // the earlier connect callback still runs

    // The exception is caught and logged inside the client. The ping sent after it still gets its
    // pong, and the connection stays up.
    s.client->set_data_response_callback([](const auto&, const auto&, const auto&) { throw std::runtime_error("boom"); });
    s.client->send_data();
    s.client->send_ping();
    ASSERT_TRUE(run_until(io, [&] { return s.pongs == 1; }, &hubs));
    EXPECT_TRUE(logged(log, "error", "): data_response callback threw: boom"));
    EXPECT_TRUE(s.client->is_connected());
    s.client->stop();
}

}  // namespace
}  // namespace morvex::veskonet::tcp
