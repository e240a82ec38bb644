// The WebSocket manager's client table, routing, broadcast and close handling, with fake
// channels and a recording route set on a test-driven executor.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/ws/manager.hpp"
#include "morvex/testing/log_capture.hpp"
#include "vault/vault_fixture.hpp"
#include "ws/fake_channel.hpp"

namespace {

using morvex::gateway::ws::channel_ptr;
using morvex::gateway::ws::query_params;
using morvex::gateway::ws::route_handlers;
using morvex::gateway::ws::route_table;
using morvex::gateway::ws::websocket_request;
using morvex::gateway::ws::testing::fake_channel;
using nlohmann::json;
namespace vault_testing = morvex::gateway::vault::testing;

// What the recording routes saw, in order, as short lines ("open /a 7", "receive 7 hi").
struct route_journal {
    // Filled by every recording route handler and checked with Contains or ElementsAre in the
    // tests.
    std::vector<std::string> lines;
    // Runs inside the route's on_close.
    std::function<void()> on_close_probe;
};
// Global because the route lambdas capture no fixture; manager_fixture's constructor resets it,
// probe included, so no case sees another's lines.
route_journal journal;

// "/a" accepts and greets; "/reject" refuses; "/mute" lets no broadcast pass; "/wrap" sends
// each broadcast wrapped in {"wrapped": message}.
struct recording_routes {
    static constexpr const char* version = "recording";

    // Registers the same five handlers on each path; only name, captured by value in each
    // iteration, decides how open and triage behave.
    bool init(route_table& routes, std::shared_ptr<morvex::gateway::sleep::manager>,
              std::shared_ptr<morvex::gateway::vault::manager>,
              std::shared_ptr<morvex::gateway::ws::commands::usb_device_manager>,
              std::shared_ptr<morvex::gateway::ws::commands::veskonet_device_manager>) {
        for (const char* path : {"/a", "/reject", "/mute", "/wrap"}) {
            const std::string name = path;
            // operator[] creates the entry, so each path gets every handler the manager checks
            // for.
            route_handlers& entry = routes[name];
            // The open is journaled before the decision, so a refused /reject client still leaves
            // an "open" line. The greeting is sent from inside on_open, which is why it comes
            // before the replayed add_events.
            entry.on_open = [name](const channel_ptr& channel, const std::string& at, const query_params&) {
                journal.lines.push_back("open " + at + " " + std::to_string(channel->id()));
                if (name == "/reject") {
                    return false;
                }
                channel->send("hello");
                return true;
            };
            entry.on_receive = [](const channel_ptr& channel, const std::string& message) {
                journal.lines.push_back("receive " + std::to_string(channel->id()) + " " + message);
            };
            entry.on_close = [](const channel_ptr& channel) {
                journal.lines.push_back("close " + std::to_string(channel->id()));
                if (journal.on_close_probe) {
                    journal.on_close_probe();
                }
            };
            entry.on_send = [](const json&) {};
            // Returning false withholds the broadcast from this client; otherwise out is what gets
            // sent, so /wrap changes the payload and /a passes it unchanged.
            entry.on_send_triage = [name](const json& message, json& out) {
                if (name == "/mute") {
                    return false;
                }
                out = name == "/wrap" ? json{{"wrapped", message}} : message;
                return true;
            };
        }
        return true;
    }
    void detach() {}
};

// Installs no path at all, so every upgrade takes the unknown-path branch.
struct no_routes {
    static constexpr const char* version = "none";
    bool init(route_table&, std::shared_ptr<morvex::gateway::sleep::manager>,
              std::shared_ptr<morvex::gateway::vault::manager>,
              std::shared_ptr<morvex::gateway::ws::commands::usb_device_manager>,
              std::shared_ptr<morvex::gateway::ws::commands::veskonet_device_manager>) {
        return true;
    }
    void detach() {}
};

struct incomplete_routes {
    static constexpr const char* version = "incomplete";
    bool init(route_table& routes, std::shared_ptr<morvex::gateway::sleep::manager>,
              std::shared_ptr<morvex::gateway::vault::manager>,
              std::shared_ptr<morvex::gateway::ws::commands::usb_device_manager>,
              std::shared_ptr<morvex::gateway::ws::commands::veskonet_device_manager>) {
        // Sets only three handlers on /x, leaving on_send and on_send_triage unset, so init must
        // fail and name both.
        auto& entry = routes["/x"];
        entry.on_open = [](const channel_ptr&, const std::string&, const query_params&) { return true; };
        entry.on_receive = [](const channel_ptr&, const std::string&) {};
        entry.on_close = [](const channel_ptr&) {};
        return true;
    }
    void detach() {}
};

// The level of the first captured line that contains text; "" when none does.
std::string level_of(const morvex::testing::log_capture& logs, const std::string& text) {
    // Expects lines shaped "[level] text": "[debug] ws: client(2) ..." gives "debug", the text
    // between the leading bracket and the first closing one.
    for (const auto& line : logs.lines()) {
        if (line.find(text) != std::string::npos && line.front() == '[') {
            return line.substr(1, line.find(']') - 1);
        }
    }
    return {};
}

template <typename Routes>
struct manager_fixture {
    using ws_manager = morvex::gateway::ws::manager<Routes>;

    explicit manager_fixture(std::chrono::milliseconds update_interval = std::chrono::milliseconds(100)) {
        journal = {};
        // The sleep manager runs on its own sleep_io, apart from the vault's io, so a test can
        // count the requests sent to it separately from the update ticks.
        sleep = std::make_shared<morvex::gateway::sleep::manager>(
            sleep_io.get_executor(), std::chrono::milliseconds(2000), 10, std::chrono::milliseconds(1),
            std::chrono::milliseconds(100));
        // The WebSocket manager shares the vault fixture's io_context, so one run drains what both
        // managers posted.
        ws = std::make_shared<ws_manager>(vault.io.get_executor(), 10, std::chrono::milliseconds(1), update_interval);
    }
    ~manager_fixture() {
        // stop only posts its closes, so run executes them before detach.
        ws->stop();
        run();
        ws->detach();
    }

    // Both command managers are null; none of the route sets here use them.
    bool init() { return ws->init(sleep, vault.vault, nullptr, nullptr); }
    // Runs every task that is ready on the manager's (and the vault's) executor.
    void run() {
        vault.io.restart();
        vault.io.poll();
    }
    std::shared_ptr<fake_channel> open(std::uint64_t id, const std::string& path) {
        auto channel = std::make_shared<fake_channel>(id);
        // Calls the service directly, as a server would on an upgrade; the client joins only when
        // run executes the posted open task.
        ws->service.on_open(channel, websocket_request{path, {}});
        return channel;
    }
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        // The table is iterated in key order, and the keys are ids as text, which the ordering
        // test relies on.
        for (const auto& [key, entry] : ws->client_table()) {
            out.push_back(key);
        }
        return out;
    }

    // Declared first, so it is built before either manager logs and destroyed last, after what the
    // destructor body logs.
    morvex::testing::log_capture logs;
    asio::io_context sleep_io;
    std::shared_ptr<morvex::gateway::sleep::manager> sleep;
    vault_testing::vault_fixture vault{true};
    std::shared_ptr<ws_manager> ws;
};

json type_and_serial(const std::string& text) {
    const json message = json::parse(text);
    // Reduces a sent text to [type, serial], so replayed documents can be compared without their
    // bodies; a missing field becomes "".
    return {message.value("type", ""), message.value("serial", "")};
}

TEST(ws_manager, an_accepted_client_gets_the_route_greeting_then_the_replay_then_the_broadcasts) {
    manager_fixture<recording_routes> f;
    ASSERT_TRUE(f.init());
    f.vault.add("S1", "usbvesko", "M1");
    f.vault.add("S2", "usbvesko", "M2");
    f.run();
    f.vault.record.clear();

    // A broadcast posted before the open task never reaches the client; one after it does,
    // after the add_event of every stored device.
    f.ws->send_message({{"type", "early"}});
    // The early send is posted before the open task and the late one after it; run executes them
    // in posting order.
    const auto channel = f.open(7, "/a");
    f.ws->send_message({{"type", "late"}});
    f.run();

    const auto sent = channel->sent();
    // Greeting, two replayed add_events in store order, then the late broadcast: four texts.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "hello");
    EXPECT_EQ(type_and_serial(sent[1]), json({"add_event", "S1"}));
    EXPECT_EQ(type_and_serial(sent[2]), json({"add_event", "S2"}));
    EXPECT_EQ(sent[3], R"({"type":"late"})");
    EXPECT_EQ(f.keys(), std::vector<std::string>{"7"});
    EXPECT_TRUE(f.logs.contains("ws: client(7) connected"));
}

TEST(ws_manager, unknown_paths_and_rejected_clients_are_closed_and_never_enter_the_table) {
    struct refusal {
        std::string path;
        std::string warning;
    };
    // Matching is exact and case-sensitive: "/A" and "/a/" are unknown even though "/a" exists.
    const std::vector<refusal> cases{
        {"/nowhere", "ws: client(1) unknown path(/nowhere), closing"},
        {"/A", "ws: client(1) unknown path(/A), closing"},
        {"/a/", "ws: client(1) unknown path(/a/), closing"},
        {"/reject", "ws: client(1) rejected by route(/reject), closing"},
        // Control bytes of a client's path reach the log escaped.
        {"/x\n[warning] forged", "ws: client(1) unknown path(/x\\x0A[warning] forged), closing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        manager_fixture<recording_routes> f;
        ASSERT_TRUE(f.init());
        const auto channel = f.open(1, c.path);
        f.run();
        EXPECT_TRUE(f.logs.contains(c.warning));
        EXPECT_EQ(channel->closes(), 1);
        EXPECT_TRUE(f.keys().empty());

        // A message and a close for a client that never joined must be logged as unknown and reach
        // no route handler.
        f.ws->service.on_message(channel, "hi");
        f.ws->service.on_close(channel);
        f.run();
        EXPECT_TRUE(f.logs.contains("ws: on_receive: unknown client(1)"));
        EXPECT_TRUE(f.logs.contains("ws: on_close: unknown client(1)"));
        EXPECT_THAT(journal.lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("receive"))));
        EXPECT_THAT(journal.lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("close"))));
    }
}

TEST(ws_manager, a_route_set_with_no_paths_closes_every_upgrade) {
    manager_fixture<no_routes> f;
    ASSERT_TRUE(f.init());
    // Even a path that other route sets serve is unknown here.
    const auto channel = f.open(3, "/a");
    f.run();
    EXPECT_TRUE(f.logs.contains("ws: client(3) unknown path(/a), closing"));
    EXPECT_EQ(channel->closes(), 1);
}

TEST(ws_manager, a_client_gets_updates_and_removals_only_of_devices_it_received_an_add_event_for) {
    manager_fixture<recording_routes> f;
    ASSERT_TRUE(f.init());
    f.vault.add("S1", "usbvesko", "M1");
    f.run();
    const auto channel = f.open(7, "/a");
    f.run();
    const auto event = [](const std::string& type, const std::string& serial) {
        return json{{"type", type}, {"serial", serial}};
    };
    // S2 stands for a device removed after the replay read the store but before the client
    // joined: its removal, and any update still queued, must not reach the client.
    for (const auto& [type, serial] : std::vector<std::pair<std::string, std::string>>{
             {"remove_event", "S2"}, {"update_value", "S2"}, {"update_value", "S1"}, {"add_event", "S3"},
             {"update_value", "S3"}, {"remove_event", "S1"}, {"update_value", "S1"}, {"remove_event", "S1"}}) {
        // Traced: S2 was never added for this client, so its remove and update are dropped; S1's
        // update passes; the add of S3 admits S3, so its update passes; the first remove of S1
        // passes and ends S1, so the later update and the second remove are dropped.
        f.ws->send_message(event(type, serial));
    }
    // A type other than these events passes whatever its serial.
    f.ws->send_message({{"type", "other"}, {"serial", "S9"}});
    f.run();

    std::vector<json> got;
    for (const auto& text : channel->sent()) {
        if (text != "hello") {
            got.push_back(type_and_serial(text));
        }
    }
    EXPECT_EQ(got, (std::vector<json>{{"add_event", "S1"},
                                      {"update_value", "S1"},
                                      {"add_event", "S3"},
                                      {"update_value", "S3"},
                                      {"remove_event", "S1"},
                                      {"other", "S9"}}));
}

TEST(ws_manager, broadcasts_visit_clients_in_the_text_order_of_their_ids) {
    manager_fixture<recording_routes> f;
    ASSERT_TRUE(f.init());
    std::vector<std::uint64_t> order;
    std::vector<std::shared_ptr<fake_channel>> channels;
    // Keyed as "9", "100" and "10", these sort as text to 10, 100, 9, which is the order the
    // broadcast must follow.
    for (const std::uint64_t id : {9, 100, 10}) {
        channels.push_back(f.open(id, "/a"));
        channels.back()->send_order = &order;
    }
    f.run();
    // Drops the greetings and replays recorded while the clients joined.
    order.clear();
    f.ws->send_message({{"n", 1}});
    f.run();
    EXPECT_EQ(order, (std::vector<std::uint64_t>{10, 100, 9}));
    EXPECT_EQ(f.keys(), (std::vector<std::string>{"10", "100", "9"}));
}

TEST(ws_manager, broadcasts_skip_clients_not_connected_and_those_their_route_refuses) {
    manager_fixture<recording_routes> f;
    ASSERT_TRUE(f.init());
    const auto plain = f.open(1, "/a");
    const auto dropped = f.open(2, "/a");
    const auto muted = f.open(3, "/mute");
    const auto wrapped = f.open(4, "/wrap");
    const auto other = f.open(5, "/a");
    f.run();
    // drop marks the channel disconnected without telling the manager, so the client keeps its
    // table entry.
    dropped->drop();
    f.ws->send_message({{"v", 2}});
    f.run();

    EXPECT_EQ(plain->sent().back(), R"({"v":2})");
    EXPECT_EQ(other->sent().back(), R"({"v":2})");
    EXPECT_EQ(dropped->sent(), std::vector<std::string>{"hello"});
    // Nothing was refused, so the manager checked is_connected and never called send on the
    // dropped channel.
    EXPECT_TRUE(dropped->refused().empty());
    EXPECT_EQ(muted->sent(), std::vector<std::string>{"hello"});
    EXPECT_EQ(wrapped->sent().back(), R"({"wrapped":{"v":2}})");
    EXPECT_EQ(level_of(f.logs, "ws: client(2) is not connected, skipping send"), "debug");
    EXPECT_TRUE(f.logs.contains(R"(ws: client(3) triage rejected send: {"v":2})"));
    // The dropped client stays in the table until its close is reported.
    EXPECT_EQ(f.keys().size(), 5u);
}

TEST(ws_manager, a_closed_client_leaves_the_send_path_at_once_and_is_said_so_once) {
    manager_fixture<recording_routes> f;
    ASSERT_TRUE(f.init());
    EXPECT_FALSE(f.ws->has_clients());
    const auto dropped = f.open(1, "/a");
    f.run();
    EXPECT_TRUE(f.ws->has_clients());
    dropped->drop();
    for (int i = 0; i < 50; ++i) {
        // Fifty broadcasts to one dropped client must produce a single not-connected line.
        f.ws->send_message({{"v", i}});
    }
    f.run();
    std::size_t said = 0;
    for (const auto& line : f.logs.lines()) {
        said += line.find("ws: client(1) is not connected") != std::string::npos;
    }
    EXPECT_EQ(said, 1u);
    // Any local client can have its connection closed as often as it likes: not a warning.
    EXPECT_EQ(level_of(f.logs, "ws: client(1) is not connected"), "debug");
    EXPECT_EQ(dropped->sent(), std::vector<std::string>{"hello"});
    // Nobody is left to build messages for; its close, when reported, removes it quietly.
    EXPECT_FALSE(f.ws->has_clients());
    // A reported close of a client already out of the send path removes its entry without an
    // unknown-client line.
    f.ws->service.on_close(dropped);
    f.run();
    EXPECT_TRUE(f.keys().empty());
    EXPECT_FALSE(f.logs.contains("unknown client"));
    EXPECT_FALSE(f.ws->has_clients());

    // A client that joins afterwards is counted again, and a close uncounts it.
    const auto next = f.open(2, "/a");
    f.run();
    EXPECT_TRUE(f.ws->has_clients());
    f.ws->service.on_close(next);
    f.run();
    EXPECT_FALSE(f.ws->has_clients());
}

TEST(ws_manager, messages_reach_the_route_of_their_client_and_a_close_removes_it_first) {
    manager_fixture<recording_routes> f;
    ASSERT_TRUE(f.init());
    const auto one = f.open(1, "/a");
    const auto two = f.open(2, "/wrap");
    f.run();
    f.ws->service.on_message(two, "hi");
    std::vector<std::string> keys_during_close;
    // The probe runs inside the route's on_close, so it captures the table at that moment; client
    // 2 must already be gone.
    journal.on_close_probe = [&] { keys_during_close = f.keys(); };
    f.ws->service.on_close(two);
    f.run();

    EXPECT_THAT(journal.lines, ::testing::ElementsAre("open /a 1", "open /wrap 2", "receive 2 hi", "close 2"));
    EXPECT_EQ(keys_during_close, std::vector<std::string>{"1"});
    EXPECT_TRUE(f.logs.contains("ws: client(2) disconnected"));
    // A second close report of the same channel finds no client.
    f.ws->service.on_close(two);
    f.run();
    EXPECT_TRUE(f.logs.contains("ws: on_close: unknown client(2)"));
}

TEST(ws_manager, init_start_and_stop_refuse_what_is_out_of_order) {
    manager_fixture<recording_routes> f;
    // start before init fails, and stop before init logs nothing.
    EXPECT_FALSE(f.ws->start());
    EXPECT_TRUE(f.logs.contains("WS manager is not initialized"));
    f.ws->stop();
    EXPECT_FALSE(f.logs.contains("ws manager stopped"));
    ASSERT_TRUE(f.init());
    EXPECT_FALSE(f.init());
    EXPECT_TRUE(f.logs.contains("WS manager is already initialized"));
    EXPECT_TRUE(f.ws->start());
    EXPECT_FALSE(f.ws->start());
    EXPECT_TRUE(f.logs.contains("WS manager is already started"));
    f.ws->stop();
    // A second stop must not log again: exactly one stopped line after run.
    f.ws->stop();
    f.run();
    const auto lines = f.logs.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("ws manager stopped") != std::string::npos; }),
              1);
}

TEST(ws_manager, init_fails_when_a_route_lacks_a_handler) {
    manager_fixture<incomplete_routes> f;
    EXPECT_FALSE(f.init());
    EXPECT_TRUE(f.logs.contains("ws: route(/x) missing on_send handler"));
    EXPECT_TRUE(f.logs.contains("ws: route(/x) missing on_send_triage handler"));
    // start stays refused after a failed init.
    EXPECT_FALSE(f.ws->start());
}

TEST(ws_manager, stop_closes_every_client_and_entries_leave_as_their_closes_arrive) {
    manager_fixture<recording_routes> f;
    ASSERT_TRUE(f.init());
    ASSERT_TRUE(f.ws->start());
    const auto one = f.open(1, "/a");
    const auto two = f.open(2, "/a");
    f.run();
    f.ws->stop();
    // stop only posts: nothing is closed before the executor runs.
    EXPECT_EQ(one->closes(), 0);
    f.run();
    EXPECT_EQ(one->closes(), 1);
    EXPECT_EQ(two->closes(), 1);
    EXPECT_TRUE(f.logs.contains("ws manager clients closed"));
    // Closing a channel does not remove its entry; only a reported on_close does.
    EXPECT_EQ(f.keys().size(), 2u);
    f.ws->service.on_close(one);
    f.run();
    EXPECT_EQ(f.keys(), std::vector<std::string>{"2"});
}

}  // namespace

namespace {

// The handlers the loop runs until a marker timer due after the span has fired, the marker's
// own not counted; bounded.
std::size_t handlers_within(asio::io_context& io, std::chrono::milliseconds span) {
    // The marker bounds the window; run_one_for runs at most one handler per call, and the loop
    // stops once the marker has fired or after 2000 calls of up to 5 ms each.
    asio::steady_timer marker(io, span);
    bool fired = false;
    marker.async_wait([&](const std::error_code&) { fired = true; });
    io.restart();
    std::size_t handlers = 0;
    for (int i = 0; i < 2000 && !fired; ++i) {
        handlers += io.run_one_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fired) << "the marker timer did not fire";
    // The marker's own handler was counted, so it is taken off once: 4 counted with the marker
    // fired means 3 other handlers.
    return handlers - (fired ? 1 : 0);
}

// With a 1 ms update interval, a ticking timer would run about 30 handlers in each window.
TEST(ws_manager, the_update_timer_ticks_only_while_a_client_is_connected) {
    // A 1 ms interval makes any running timer show up many times in a 30 ms window.
    manager_fixture<recording_routes> f(std::chrono::milliseconds(1));
    ASSERT_TRUE(f.init());
    ASSERT_TRUE(f.ws->start());
    // start alone arms no tick.
    EXPECT_EQ(handlers_within(f.vault.io, std::chrono::milliseconds(30)), 0u) << "a tick with no client";

    // A refused client never joins: still nothing to tick for.
    f.open(1, "/reject");
    f.run();
    EXPECT_EQ(handlers_within(f.vault.io, std::chrono::milliseconds(30)), 0u) << "a tick after a refusal";

    // Connected: each tick keeps the host awake.
    const auto client = f.open(2, "/a");
    f.run();
    f.sleep_io.restart();
    EXPECT_EQ(f.sleep_io.poll(), 1u);  // the join's own call
    // The lower bound is kept loose, so a slow host cannot fail the test.
    EXPECT_GE(handlers_within(f.vault.io, std::chrono::milliseconds(30)), 3u);
    f.sleep_io.restart();
    // The ticks' requests to the sleep manager wait on sleep_io until they are polled here.
    EXPECT_GE(f.sleep_io.poll(), 3u);

    // The last one gone: the ticks stop.
    f.ws->service.on_close(client);
    f.run();
    // What the ticks before the close asked of the sleep manager.
    f.sleep_io.restart();
    f.sleep_io.poll();
    EXPECT_EQ(handlers_within(f.vault.io, std::chrono::milliseconds(30)), 0u) << "a tick after the last close";
    f.sleep_io.restart();
    // No tick ran in the window, so nothing new reached the sleep manager.
    EXPECT_EQ(f.sleep_io.poll(), 0u);
}

}  // namespace
