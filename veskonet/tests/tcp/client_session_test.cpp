/*
 * End-to-end tests of the TCP client against emulated hubs configured through JSON. One test walks
 * a whole session. It checks hello and list, subscriptions, data, devices joining and leaving,
 * ping, poll and align bytes on the wire, and the owner's stop. A table-driven test maps each hub
 * fault to its log line, to whether the connection closes, and to how many responses got through.
 * Other tests check refused subscriptions, unusable serials, repaired names, an unanswered ping,
 * and that a stalled hub is dropped without holding back another hub on the same io_context.
 */
#include <asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include "hub_session.hpp"
#include "morvex/testing/log_capture.hpp"

namespace morvex::veskonet::tcp {
namespace {

using namespace veskonet::testing;
using morvex::testing::hub_emulator;
using nlohmann::json;

// Wraps a list of hub configs into the emulator's top-level object.
std::string config_of(std::vector<json> hubs) { return json{{"hubs", std::move(hubs)}}.dump(); }

// A whole session: hello, list with calibration points, subscriptions one at a time, data,
// devices arriving and leaving, ping, poll and align on the wire, and the owner's stop.
TEST(hub_session, full_session_against_an_emulated_hub) {
    morvex::testing::log_capture log;
    // Of these three devices, only DEV0001 and DEV0002 appear in the first list and the first
    // connects. DEV0003 joins only when the hub is told to connect it later.
    hub_emulator hubs(config_of({emulated_hub(
        "a", "HUB0001",
        {emulated_device("DEV0001", 4, true), emulated_device("DEV0002", 2, false),
         emulated_device("DEV0003", 1, false, false)})}));
    asio::io_context io;
    hub_session s(io, hubs.tcp_port("a"));
    s.client->start();
    ASSERT_TRUE(run_until(io, [&] { return s.ready && s.device_connects.size() == 2; }, &hubs));

    EXPECT_EQ(s.hello_serials, std::vector<std::string>{"HUB0001"});
    EXPECT_EQ(s.hello_names, std::vector<std::string>{"Hub a"});
    ASSERT_EQ(s.lists.size(), 1u);
    EXPECT_EQ(s.lists[0], (std::vector<std::string>{"probe DEV0001", "probe DEV0002"}));
    EXPECT_EQ(s.list_calpoints[0], 4u);
    EXPECT_EQ(s.subscribe_answers, (std::vector<std::pair<std::string, int>>{{"DEV0001", 0}, {"DEV0002", 0}}));
    // The emulator's lines are read on a thread of their own, so they may come after the answers.
    ASSERT_TRUE(run_until(
        io, [&] { return hubs.lines_starting("recv a").size() >= 4; }, &hubs));
    // These are requests as the hub received them, in hex. The two subscription lines differ only
    // in their last byte, one line for each device.
    EXPECT_EQ(hubs.lines_starting("recv a"),
              (std::vector<std::string>{"recv a 00289b0101", "recv a 01", "recv a 02444556303030" "31",
                                        "recv a 02444556303030" "32"}));
    EXPECT_EQ(s.client->subscribed(), (std::set<std::string>{"DEV0001", "DEV0002"}));
    // The channel counts match the counts the list reported for each device: 4 and 2.
    EXPECT_EQ(s.client->channel_counts(), (std::map<std::string, std::uint8_t>{{"DEV0001", 4}, {"DEV0002", 2}}));
    EXPECT_TRUE(logged(log, "info", "connected - asked(127.0.0.1) peer(127.0.0.1) local(127.0.0.1)"));

    s.client->send_data();
    ASSERT_TRUE(run_until(io, [&] { return s.data.size() == 1; }, &hubs));
    EXPECT_EQ(s.data[0], (std::vector<std::pair<std::string, float>>{{"DEV0001", 21.5f}, {"DEV0002", 21.5f}}));

    hubs.command("connect a DEV0003");
    ASSERT_TRUE(run_until(io, [&] { return s.device_connects.size() == 3; }, &hubs));
    hubs.command("disconnect a DEV0001");
    ASSERT_TRUE(run_until(io, [&] { return s.device_disconnects.size() == 1; }, &hubs));
    EXPECT_EQ(s.device_disconnects[0], "DEV0001");
    s.client->send_data();
    ASSERT_TRUE(run_until(io, [&] { return s.data.size() == 2; }, &hubs));
    // DEV0003 is connected but never subscribed; DEV0001 is subscribed but gone.
    EXPECT_EQ(s.data[1], (std::vector<std::pair<std::string, float>>{{"DEV0002", 21.5f}}));

    s.client->send_ping();
    s.client->send_poll(std::chrono::seconds(1));
    s.client->send_align(-1);
    ASSERT_TRUE(run_until(io, [&] { return s.pongs == 1 && hubs.lines_starting("recv a 06").size() == 1; }, &hubs));
    // seconds(1) becomes 1000000 microseconds, which is 0x0F4240, written big-endian after the
    // code byte 05.
    EXPECT_EQ(hubs.lines_starting("recv a 05"), std::vector<std::string>{"recv a 05000f4240"});
    // An align of -1 becomes eight 0xFF bytes, the 64-bit two's-complement value written
    // big-endian after the code byte 06.
    EXPECT_EQ(hubs.lines_starting("recv a 06"), std::vector<std::string>{"recv a 06ffffffffffffffff"});

    s.client->stop();
    // The wait holds until the emulator has seen the socket close, so the counts below reflect a
    // finished stop.
    ASSERT_TRUE(run_until(io, [&] { return !hubs.lines_starting("closed a").empty(); }, &hubs));
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(count_logged(log, "tcp client(127.0.0.1:" + std::to_string(hubs.tcp_port("a")) + "): disconnected"), 1u);
    EXPECT_TRUE(s.client->subscribed().empty());
    EXPECT_TRUE(s.client->channel_counts().empty());
}

// One row for each hub fault: the emulator's fault settings, the devices to serve, and the
// expected log line, closure and delivered response counts.
struct fault_case {
    const char* name;
    json faults;
    std::vector<json> devices;
    const char* log_line;       // what the client logs
    bool closes;                // whether the client ends the connection
    std::size_t lists;          // list responses delivered
    std::size_t data;           // data responses delivered (one data request is sent when ready)
};

TEST(hub_session, each_fault_of_the_hub_has_its_outcome) {
    const auto two = std::vector<json>{emulated_device("DEV0001", 2, false), emulated_device("DEV0002", 2, false)};
    const fault_case cases[] = {
        {"unknown code", {{"unknown_code", 200}}, two, "unknown header code: 200", true, 0, 0},
        {"truncated list then close", {{"truncate_list", true}}, two, "error: End of file", true, 0, 0},
        {"reset in the list", {{"reset_in_list", true}}, two, "error: Connection reset by peer", true, 0, 0},
        {"wrong channel count", {{"wrong_channel_count", 1}}, two,
         "that is not subscribed and connected", true, 1, 0},
        // The extra block stands where the next code belongs: 'X' is code 88.
        {"extra device block", {{"extra_device_block", true}}, two, "unknown header code: 88", true, 1, 1},
        {"refused subscriptions", {{"refuse_subscribe", 5}}, two, "subscribe response for serial(DEV0002) error(5)",
         false, 1, 1},
        {"bytes one per segment", {{"split", true}}, two, "data response with 2 device(s)", false, 1, 1},
        {"unusable serials", json::object(),
         {emulated_device("A/B0001", 1, false), emulated_device("C+D0001", 1, true), emulated_device("E#F0001", 1, false),
          emulated_device("DEV0001", 1, false)},
         "data response with 1 device(s)", false, 1, 1},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        morvex::testing::log_capture log;
        hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", c.devices, c.faults)}));
        asio::io_context io;
        hub_session s(io, hubs.tcp_port("a"));
        s.client->start();
        // A case settles when the client either disconnects or becomes ready, whichever happens
        // first.
        const bool settled = run_until(io, [&] { return s.disconnects > 0 || s.ready; }, &hubs);
        ASSERT_TRUE(settled);
        if (s.ready) {
            s.client->send_data();
            // The result goes unchecked, because cases that close may never deliver data.
            run_until(io, [&] { return s.disconnects > 0 || !s.data.empty(); }, &hubs);
            if (c.closes) {
                // Closing cases wait further, because the close may come after the data response
                // has been delivered.
                run_until(io, [&] { return s.disconnects > 0; }, &hubs);
            }
        }
        // Faults that close the connection are expected at warning level. Faults the client
        // survives are looked for in trace lines.
        EXPECT_TRUE(logged(log, c.closes ? "warning" : "trace", c.log_line));
        EXPECT_EQ(s.disconnects, c.closes ? 1 : 0);
        EXPECT_EQ(s.client->is_connected(), !c.closes);
        EXPECT_EQ(s.lists.size(), c.lists);
        EXPECT_EQ(s.data.size(), c.data);
        s.client->stop();
    }
}

TEST(hub_session, refused_subscriptions_and_unusable_serials_leave_data_empty_or_clean) {
    {
        // Every subscription is answered with error 5, so subscribed stays empty and the data
        // response carries no entries.
        hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {emulated_device("DEV0001", 2, false)},
                                                  {{"refuse_subscribe", 5}})}));
        asio::io_context io;
        hub_session s(io, hubs.tcp_port("a"));
        s.client->start();
        ASSERT_TRUE(run_until(io, [&] { return s.ready; }, &hubs));
        EXPECT_TRUE(s.client->subscribed().empty());
        s.client->send_data();
        ASSERT_TRUE(run_until(io, [&] { return !s.data.empty(); }, &hubs));
        EXPECT_TRUE(s.data[0].empty());
        s.client->stop();
    }
    {
        // "A/B0001" contains '/', so it fails is_acceptable_serial and is left out of the list and
        // the data. Only DEV0001 remains.
        hub_emulator hubs(config_of({emulated_hub(
            "a", "HUB0001", {emulated_device("A/B0001", 1, false), emulated_device("DEV0001", 1, false)})}));
        asio::io_context io;
        hub_session s(io, hubs.tcp_port("a"));
        s.client->start();
        ASSERT_TRUE(run_until(io, [&] { return s.ready && !s.device_connects.empty(); }, &hubs));
        EXPECT_EQ(s.lists[0], std::vector<std::string>{"probe DEV0001"});
        s.client->send_data();
        ASSERT_TRUE(run_until(io, [&] { return !s.data.empty(); }, &hubs));
        EXPECT_EQ(s.data[0], (std::vector<std::pair<std::string, float>>{{"DEV0001", 21.5f}}));
        s.client->stop();
    }
}

TEST(hub_session, names_with_nul_bytes_and_invalid_utf8_are_kept_repaired) {
    auto device = emulated_device("DEV0001", 1, false);
    device.erase("name");
    // Traced through repair_utf8: 41 and 00 are single-byte sequences and are kept, FF starts no
    // sequence and is replaced, and 42 is kept. That gives the six bytes expected below.
    device["name_hex"] = "4100ff42";
    auto hub = emulated_hub("a", "HUB0001", {device});
    hub.erase("name");
    // C3 is a two-byte lead with nothing after it, so only the 48 is kept as it is.
    hub["name_hex"] = "48c3";
    hub_emulator hubs(config_of({hub}));
    asio::io_context io;
    hub_session s(io, hubs.tcp_port("a"));
    s.client->start();
    ASSERT_TRUE(run_until(io, [&] { return s.ready; }, &hubs));
    EXPECT_EQ(s.hello_names[0], "H\xEF\xBF\xBD");
    // The length is given explicitly, because the embedded NUL would otherwise end the string
    // early.
    EXPECT_EQ(s.lists[0][0], std::string("A\0\xEF\xBF\xBD" "B", 6));
    s.client->stop();
}

TEST(hub_session, unanswered_ping_leaves_the_connection_to_its_owner) {
    hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {emulated_device("DEV0001", 1, false)},
                                              {{"no_pong", true}})}));
    asio::io_context io;
    hub_session s(io, hubs.tcp_port("a"));
    s.client->start();
    ASSERT_TRUE(run_until(io, [&] { return s.ready; }, &hubs));
    s.client->send_ping();
    s.client->send_data();
    // The hub answers in order: once the data has come, the ping went unanswered.
    ASSERT_TRUE(run_until(io, [&] { return !s.data.empty(); }, &hubs));
    EXPECT_EQ(s.pongs, 0);
    EXPECT_TRUE(s.client->is_connected());
    s.client->stop();
}

// A hub that stops reading fills the client's queue and is dropped; the other hub's session on
// the same thread goes on meanwhile.
TEST(hub_session, a_stalled_hub_does_not_delay_another_hub) {
    // Each row is one way to drop the stalled hub: a small queue bound with a one-hour timeout, or
    // a short write deadline with a bound too large to reach.
    struct row {
        const char* name;
        std::size_t max_queued;
        std::chrono::milliseconds timeout;
        const char* line;
    };
    for (const row& r : {row{"queue bound", 64, std::chrono::hours(1), "write queue full (64 requests): stopping"},
                         row{"write deadline", 1000000, std::chrono::milliseconds(200), "write timed out after (200 ms)"}}) {
        SCOPED_TRACE(r.name);
        morvex::testing::log_capture log(spdlog::level::info);
        hub_emulator hubs(config_of({emulated_hub("stalled", "HUB0001", json::array(), {{"stall", true}}),
                                     emulated_hub("b", "HUB0002", {emulated_device("DEV0001", 2, false)})}));
        asio::io_context io;
        hub_session stalled(io, hubs.tcp_port("stalled"));
        hub_session healthy(io, hubs.tcp_port("b"));
        // The limits are set before start, so they apply from the first request.
        stalled.client->set_write_limits(r.max_queued, r.timeout);
        stalled.client->start();
        healthy.client->start();
        ASSERT_TRUE(run_until(io, [&] { return stalled.connects == 1; }, &hubs));
        // Keep writing to the stalled hub in bursts on a timer, as the client's own timers would:
        // a bounded rate, so that the deadline row meets its deadline before any queue bound.
        asio::steady_timer pace(io);
        // Each burst queues 1000 aligns and then re-arms the timer for 1 ms later. The chain stops
        // once the stalled client is no longer connected.
        std::function<void()> burst = [&] {
            if (!stalled.client->is_connected()) {
                return;
            }
            for (int i = 0; i < 1000; ++i) {
                stalled.client->send_align(i);
            }
            pace.expires_after(std::chrono::milliseconds(1));
            // A timer error ends the chain instead of scheduling another burst.
            pace.async_wait([&](const asio::error_code& error) {
                if (!error) {
                    burst();
                }
            });
        };
        asio::post(io, burst);
        // The generous limits give the healthy session time to finish while the same loop is busy
        // with bursts.
        ASSERT_TRUE(run_until(io, [&] { return healthy.ready; }, &hubs, std::chrono::seconds(30)));
        healthy.client->send_data();
        ASSERT_TRUE(run_until(io, [&] { return !healthy.data.empty() && stalled.disconnects == 1; }, &hubs,
                              std::chrono::seconds(60)));
        // On failure, the captured lines are printed to show which message appeared instead.
        EXPECT_TRUE(logged(log, "warning", r.line)) << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(healthy.client->is_connected());
        EXPECT_EQ(healthy.disconnects, 0);
        healthy.client->stop();
    }
}

}  // namespace
}  // namespace morvex::veskonet::tcp
