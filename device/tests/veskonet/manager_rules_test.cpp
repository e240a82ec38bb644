// The hub manager's rules against emulated hubs: manual additions of addresses already dialled
// or suppressed, discovery answers without a probe, the cap of clients, the back-off after a
// rediscovery and with a maximum equal to the sweep interval, deferred removals under a reused
// key, a damaged clients file that cannot be kept aside, and a hub whose device changes its
// channel count without telling the client.

#include <algorithm>
#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "hub_fixture.hpp"
#include "manager_fixture.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/log_capture.hpp"

namespace morvex::device::veskonet {
namespace {

using namespace testing;
using morvex::testing::hub_emulator;
using std::chrono::milliseconds;

// Sweeps that never come on their own: the test runs each one.
constexpr milliseconds no_sweeps{3600000};

// Settings without sweeps of their own, and with hubs that may keep a client waiting for a
// minute before it gives up.
manager_settings patient_without_sweeps() {
    manager_settings settings;
    settings.client_list_interval = no_sweeps;
    settings.backoff_max = no_sweeps;
    settings.pong_timeout = milliseconds(60000);
    return settings;
}

std::string clients_text_of(const std::vector<std::pair<std::string, std::uint16_t>>& addresses) {
    json clients = json::object();
    for (const auto& [host, port] : addresses) {
        clients[loopback_key(host, port)] = {{"host", host}, {"port", port}};
    }
    return json{{"veskonet", {{"clients", clients}}}}.dump();
}

json rules_device() {
    return emulated_device("DEV0001", "USB-KVN280", {90, 91, 176, 177},
                           json::array({{26, 0, 412.0}, {26, 0, 415.0}, {1, 0, 22.5}, {4, 0, 41.0}}));
}

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const auto& line) { return line.find(text) != std::string::npos; }));
}

std::size_t hellos_heard(const hub_emulator& hubs, const std::string& id) {
    return hubs.lines_starting("recv " + id + " 00").size();
}

// An address of the clients file added again by hand, whatever its client is doing: the answer
// is a success given inside the call, with the warning, and the running client is left as it
// was: the same object, the same retry count, still there after the addition's timeout, and
// serving the hub once the hub answers.
TEST(hub_manual_add, an_address_already_dialled_is_answered_at_once_and_left_alone) {
    enum class state { identifying, ready, backing_off };
    struct row {
        const char* name;
        state when;
    };
    for (const auto& r :
         {row{"identifying", state::identifying}, row{"ready", state::ready}, row{"backing off", state::backing_off}}) {
        SCOPED_TRACE(r.name);
        hub_emulator hubs(
            config_of({emulated_hub("a", "HUB0001", {}, {{"hold_hello", r.when == state::identifying}})}));
        refusing_port refusing;
        const std::uint16_t port = r.when == state::backing_off ? refusing.port : hubs.tcp_port("a");
        const std::string key = loopback_key("127.0.0.1", port);
        auto settings = patient_without_sweeps();
        settings.clients_text = clients_text_of({{"127.0.0.1", port}});
        morvex::testing::log_capture log;
        running_manager m(settings);
        ASSERT_TRUE(m.started);
        ASSERT_TRUE(run_until(
            m.io, [&] { return m.client_of(key) != nullptr; }, &hubs));
        switch (r.when) {
            case state::identifying:
                ASSERT_TRUE(run_until(
                    m.io, [&] { return hellos_heard(hubs, "a") == 1; }, &hubs));
                break;
            case state::ready:
                ASSERT_TRUE(run_until(
                    m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
                break;
            case state::backing_off:
                ASSERT_TRUE(run_until(
                    m.io, [&] { return !m.client_of(key)->is_started(); }, &hubs));
                m.hub->client_list_update();  // restarted once, next attempt an hour away
                ASSERT_TRUE(run_until(
                    m.io, [&] { return !m.client_of(key)->is_started(); }, &hubs));
                ASSERT_EQ(m.attempts_of(key), 1u);
                break;
        }
        const auto before = m.client_of(key);
        const bool was_started = before->is_started();
        const bool was_ready = before->is_ready();
        m.hub->set_manual_add_timeout(milliseconds(200));
        m.add_now("127.0.0.1", port);  // on the loop's thread, as the WebSocket route queues it
        ASSERT_EQ(m.replies, std::vector<std::string>{"127.0.0.1 taken"});
        EXPECT_EQ(count_containing(log.lines(), "[warning] [LOC] device/src/veskonet/manual_addition.cpp"), 1u);
        EXPECT_EQ(count_containing(log.lines(), "[MSG] veskonet manager: client key(" + key + ") already exists"), 1u);
        EXPECT_EQ(m.client_of(key), before);
        EXPECT_EQ(before->is_started(), was_started);
        EXPECT_EQ(before->is_ready(), was_ready);

        // Well past the addition's timeout nothing has been answered again or taken away.
        m.settle(milliseconds(500), &hubs);
        EXPECT_EQ(m.replies.size(), 1u);
        EXPECT_EQ(m.client_of(key), before);
        EXPECT_EQ(m.attempts_of(key), r.when == state::backing_off ? 1u : 0u);
        if (r.when == state::identifying) {
            hubs.command("release a");
            EXPECT_TRUE(run_until(
                m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
            EXPECT_EQ(m.client_of(key), before);
            EXPECT_EQ(m.owner_of("HUB0001"), key);
        }
        EXPECT_TRUE(
            json::parse(morvex::testing::read_text(m.clients_file().string()))["veskonet"]["clients"].contains(key));
    }
}

// A rejected address is forgotten, so adding it by hand dials it like a new one and the
// arbitration judges it again: refused while the preferred owner serves the hub, taken (as the
// owner) once the owner's claim names an address no longer dialled.
TEST(hub_manual_add, a_suppressed_address_is_dialled_again_and_judged_anew) {
    for (const bool owner_still_dialled : {true, false}) {
        SCOPED_TRACE(owner_still_dialled ? "preferred owner serving" : "owner no longer dialled");
        // Serving: the owner is identified and ready. No longer dialled: its hello is held, its
        // claim made by the test, and its addition times out, which takes it out of the clients
        // and leaves the claim naming it.
        hub_emulator hubs(
            config_of({emulated_hub("o", "HUB0001", {rules_device()}, {{"hold_hello", !owner_still_dialled}}),
                       emulated_hub("k", "HUB0001", {rules_device()}, json::object(), "127.0.0.10")}));
        auto settings = patient_without_sweeps();
        running_manager m(settings);
        ASSERT_TRUE(m.started);
        const std::string owner = loopback_key("127.0.0.1", hubs.tcp_port("o"));
        const std::string challenger = loopback_key("127.0.0.10", hubs.tcp_port("k"));
        m.hub->set_manual_add_timeout(owner_still_dialled ? no_sweeps : milliseconds(3000));
        m.add("127.0.0.1", hubs.tcp_port("o"));
        if (owner_still_dialled) {
            ASSERT_TRUE(run_until(
                m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
        } else {
            ASSERT_TRUE(run_until(
                m.io, [&] { return hellos_heard(hubs, "o") == 1 && m.client_of(owner) != nullptr; }, &hubs));
            ASSERT_EQ(m.hub->arbitrate_hub("HUB0001", owner), client::owner_verdict);
        }
        m.hub->set_manual_add_timeout(no_sweeps);

        // The answers to the additions of the challenger (the owner's timeout is answered too).
        const auto answers = [&] {
            std::vector<std::string> out;
            std::copy_if(m.replies.begin(), m.replies.end(), std::back_inserter(out),
                         [](const std::string& reply) { return reply.rfind("127.0.0.10 ", 0) == 0; });
            return out;
        };
        const std::string refusal =
            "127.0.0.10 refused: This Lumivane (HUB0001) is already connected at " + owner + ".";
        m.add("127.0.0.10", hubs.tcp_port("k"));
        ASSERT_TRUE(run_until(
            m.io, [&] { return answers().size() == 1; }, &hubs));
        ASSERT_EQ(answers()[0], refusal);
        ASSERT_TRUE(run_until(
            m.io, [&] { return m.client_of(challenger) == nullptr; }, &hubs));
        ASSERT_EQ(m.hub->suppressed().count(challenger), 1u);
        if (!owner_still_dialled) {
            ASSERT_TRUE(run_until(
                m.io, [&] { return m.client_of(owner) == nullptr; }, &hubs));
            ASSERT_EQ(m.owner_of("HUB0001"), owner);
            ASSERT_EQ(m.hub->suppressed().count(challenger), 1u);
        }

        m.add("127.0.0.10", hubs.tcp_port("k"));
        ASSERT_TRUE(run_until(
            m.io, [&] { return answers().size() == 2; }, &hubs));
        // Dialled again: its hub heard a second hello (the emulator's lines are read on their own
        // thread, so they may come after the answer).
        EXPECT_TRUE(run_until(
            m.io, [&] { return hellos_heard(hubs, "k") == 2; }, &hubs));
        if (owner_still_dialled) {
            EXPECT_EQ(answers()[1], refusal);
            EXPECT_TRUE(run_until(
                m.io, [&] { return m.client_of(challenger) == nullptr; }, &hubs));
            EXPECT_EQ(m.hub->suppressed().count(challenger), 1u);
            EXPECT_EQ(m.owner_of("HUB0001"), owner);
        } else {
            EXPECT_EQ(answers()[1], "127.0.0.10 taken");
            EXPECT_TRUE(run_until(
                m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
            EXPECT_EQ(m.owner_of("HUB0001"), challenger);
            EXPECT_EQ(m.hub->suppressed().count(challenger), 0u);
            EXPECT_EQ(vault_state(m.vault.calls()).at("HUB0001"), "lumivane:" + challenger);
        }
    }
}

// A suppressed address added by hand is suppressed no more while its new client dials: what
// reconsiders the suppressed addresses when the owner's link is down (the owner's stop and each
// sweep) leaves that client alone instead of dialling the address a second time over it, and
// the client takes the hub over.
TEST(hub_manual_add, a_suppressed_address_added_by_hand_is_not_dialled_again_over_its_client) {
    hub_emulator hubs(config_of({emulated_hub("o", "HUB0001", {rules_device()}),
                                 emulated_hub("k", "HUB0001", {rules_device()}, json::object(), "127.0.0.10")}));
    morvex::testing::log_capture log;
    running_manager m(patient_without_sweeps());
    ASSERT_TRUE(m.started);
    const std::string owner = loopback_key("127.0.0.1", hubs.tcp_port("o"));
    const std::string challenger = loopback_key("127.0.0.10", hubs.tcp_port("k"));
    m.hub->set_manual_add_timeout(no_sweeps);
    m.add("127.0.0.1", hubs.tcp_port("o"));
    ASSERT_TRUE(run_until(
        m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
    m.add("127.0.0.10", hubs.tcp_port("k"));
    ASSERT_TRUE(run_until(
        m.io, [&] { return m.replies.size() == 2 && m.client_of(challenger) == nullptr; }, &hubs));
    ASSERT_EQ(m.replies[1], "127.0.0.10 refused: This Lumivane (HUB0001) is already connected at " + owner + ".");
    ASSERT_EQ(m.hub->suppressed().count(challenger), 1u);
    // The emulator's lines are read on their own thread, so they may come after the answer.
    ASSERT_TRUE(run_until(
        m.io, [&] { return hellos_heard(hubs, "k") == 1; }, &hubs));

    // On the loop's thread, with no task run in between: the owner's link goes down (its stop
    // queues a reconsideration), the challenger is added by hand, and a sweep's reconsideration
    // runs.
    m.client_of(owner)->stop(false);
    m.add_now("127.0.0.10", hubs.tcp_port("k"));
    const auto dialled = m.client_of(challenger);
    ASSERT_NE(dialled, nullptr);
    EXPECT_EQ(m.hub->suppressed().count(challenger), 0u);
    m.hub->reconsider_suppressed_addresses();
    EXPECT_EQ(m.client_of(challenger), dialled);

    ASSERT_TRUE(run_until(
        m.io, [&] { return m.replies.size() == 3 && m.owner_ready("HUB0001"); }, &hubs));
    EXPECT_EQ(m.replies[2], "127.0.0.10 taken");
    EXPECT_EQ(m.owner_of("HUB0001"), challenger);
    EXPECT_EQ(m.client_of(challenger), dialled);
    EXPECT_FALSE(log.contains("replacing client key(" + challenger + ")"));
    EXPECT_TRUE(run_until(
        m.io, [&] { return hellos_heard(hubs, "k") == 2; }, &hubs));
    EXPECT_EQ(vault_state(m.vault.calls()).at("HUB0001"), "lumivane:" + challenger);
}

// A hub that gives a device another channel count without telling the client (no list response
// or connect event says so): its data no longer fits the client's framing, so the client ends
// the connection, the manager dials the hub again, and the device is served with its new count.
// The changed device is framed first (the client subscribes in serial order and the hub answers
// in that order) with another device after it, so the very first data response out of step
// names no device the client knows. The sweeps are the test's: one of their list requests would
// tell the client the new count first.
TEST(hub_manager, a_device_recounted_without_telling_is_served_again_with_its_new_count) {
    hub_emulator hubs(
        config_of({emulated_hub("a", "HUB0001",
                                {emulated_device("DEV0001", "XYZ-1", {1, 4}, json::array({{1, 0, 21.5}, {4, 0, 40.0}})),
                                 emulated_device("DEV0002", "XYZ-1", {1}, json::array({{1, 0, 5.0}}))})}));
    morvex::testing::log_capture log;
    running_manager m(patient_without_sweeps());
    ASSERT_TRUE(m.started);
    const std::string key = loopback_key("127.0.0.1", hubs.tcp_port("a"));
    m.hub->set_manual_add_timeout(no_sweeps);
    m.add("127.0.0.1", hubs.tcp_port("a"));
    ASSERT_TRUE(run_until(
        m.io, [&] { return m.owner_ready("HUB0001") && m.updates_of("DEV0001") >= 2 && m.updates_of("DEV0002") >= 2; },
        &hubs));
    // The device's channels as its added document lists them, and as its updates carry them.
    const auto listed_channels = [&] {
        const auto calls = m.vault.calls_of("DEV0001");
        for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
            if (call->kind == "add") {
                return call->documents[0]["channel_list"].size();
            }
        }
        return std::size_t{0};
    };
    const auto updated_channels = [&] {
        const auto calls = m.vault.calls_of("DEV0001");
        for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
            if (call->kind == "update") {
                return call->patches[0].size();
            }
        }
        return std::size_t{0};
    };
    ASSERT_EQ(listed_channels(), 2u);
    ASSERT_EQ(updated_channels(), 2u);
    ASSERT_TRUE(run_until(
        m.io, [&] { return hellos_heard(hubs, "a") == 1; }, &hubs));

    m.vault.clear();
    hubs.command("rechannel a DEV0001 3");
    // Updates of the device that follow its withdrawal and its addition again.
    const auto updates_after_readded = [&](const std::string& serial) {
        bool removed = false;
        bool added = false;
        std::size_t updates = 0;
        for (const auto& call : m.vault.calls_of(serial)) {
            if (call.kind == "remove") {
                removed = true;
                added = false;
                updates = 0;
            } else if (call.kind == "add") {
                added = removed;
                updates = 0;
            } else if (added) {
                ++updates;
            }
        }
        return updates;
    };
    ASSERT_TRUE(run_until(
        m.io, [&] { return !m.client_of(key)->is_started(); }, &hubs));
    EXPECT_TRUE(log.contains("tcp client(" + key + "): protocol error: data response names device("));
    EXPECT_TRUE(log.contains("veskonet client(" + key + "): disconnected"));
    m.hub->client_list_update();
    ASSERT_TRUE(run_until(
        m.io,
        [&] {
            return m.owner_ready("HUB0001") && updates_after_readded("DEV0001") >= 2 &&
                   updates_after_readded("DEV0002") >= 2;
        },
        &hubs))
        << ::testing::PrintToString(call_summary(m.vault.calls()));
    EXPECT_TRUE(run_until(
        m.io, [&] { return hellos_heard(hubs, "a") == 2; }, &hubs));
    EXPECT_EQ(m.client_of(key)->devices().at("DEV0001").chip_ids.size(), 3u);
    EXPECT_EQ(listed_channels(), 3u);
    EXPECT_EQ(updated_channels(), 3u);
    EXPECT_EQ(m.replies, std::vector<std::string>{"127.0.0.1 taken"});
}

// A discovery answer is taken only after a probe of ours: with discovery off no probe is ever
// sent and an answer dials nothing; with discovery on the probe sent at the start lets it dial.
TEST(hub_discovery, an_answer_without_a_probe_of_ours_is_ignored) {
    for (const bool probing : {false, true}) {
        SCOPED_TRACE(probing ? "after a probe" : "no probe");
        hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {rules_device()})}));
        manager_settings settings;
        settings.enable_udp_scan = probing;
        running_manager m(settings);
        ASSERT_TRUE(m.started);
        const std::string key = loopback_key("127.0.0.1", hubs.tcp_port("a"));
        m.hub->on_discovered("127.0.0.1", hubs.tcp_port("a"), "HUB0001");
        if (probing) {
            EXPECT_TRUE(run_until(
                m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
        } else {
            m.settle(milliseconds(500), &hubs);
            EXPECT_TRUE(m.hub->clients().empty());
            EXPECT_EQ(hellos_heard(hubs, "a"), 0u);
        }
    }
}

// Sixty-four addresses are dialled; a sixty-fifth is refused at once and never dialled.
TEST(hub_manager, the_cap_admits_the_64th_client_and_refuses_the_65th) {
    std::vector<json> many;
    for (int i = 1; i <= 65; ++i) {
        many.push_back(
            emulated_hub("h" + std::to_string(i), "HUB" + std::to_string(1000 + i), {}, {{"hold_hello", true}}));
    }
    hub_emulator hubs(config_of(many));
    auto settings = patient_without_sweeps();
    morvex::testing::log_capture log;
    running_manager m(settings);
    ASSERT_TRUE(m.started);
    m.hub->set_manual_add_timeout(no_sweeps);
    for (int i = 1; i <= 64; ++i) {
        m.add("127.0.0.1", hubs.tcp_port("h" + std::to_string(i)));
    }
    ASSERT_TRUE(run_until(
        m.io, [&] { return hellos_heard(hubs, "h64") == 1; }, &hubs, std::chrono::seconds(30)));
    ASSERT_EQ(m.hub->clients().size(), 64u);
    EXPECT_TRUE(m.replies.empty());
    const auto last = hubs.tcp_port("h65");
    m.add_now("127.0.0.1", last);
    EXPECT_EQ(m.replies, std::vector<std::string>{"127.0.0.1 refused"});
    EXPECT_TRUE(log.contains("veskonet manager: 64 clients already - refusing manually added client key(" +
                             loopback_key("127.0.0.1", last) + ")"));
    m.settle(milliseconds(300), &hubs);
    EXPECT_EQ(hellos_heard(hubs, "h65"), 0u);
    EXPECT_EQ(m.hub->clients().size(), 64u);
}

// A key backing off (its next attempt an hour away) that discovery announces again is restarted
// at the next sweep, and its following delay is the base one again: its retry count goes back
// to 1 and then to 2, never on from where it stood.
TEST(hub_backoff, a_rediscovered_key_restarts_at_the_next_sweep_from_the_base_delay) {
    refusing_port refusing;
    manager_settings settings;
    settings.enable_udp_scan = true;  // announcements count only after a probe of ours
    settings.server_detection_interval = milliseconds(200);
    settings.client_list_interval = milliseconds(60);
    settings.backoff_factor = 60000;  // 60 ms, then the maximum
    settings.backoff_max = no_sweeps;
    morvex::testing::log_capture log(spdlog::level::debug);
    running_manager m(settings);
    ASSERT_TRUE(m.started);
    const std::string key = loopback_key("127.0.0.1", refusing.port);
    m.hub->set_manual_add_timeout(no_sweeps);
    m.add("127.0.0.1", refusing.port);
    ASSERT_TRUE(run_until(m.io, [&] { return m.attempts_of(key) == 2 && !m.client_of(key)->is_started(); }));
    m.settle(milliseconds(300));
    ASSERT_EQ(m.attempts_of(key), 2u);  // backing off

    const std::string retried = "retrying key(" + key + ") after ";
    ASSERT_EQ(count_containing(log.lines(), retried + "1 failed attempts, next in 3600000ms"), 1u);
    m.hub->on_discovered("127.0.0.1", refusing.port, "HUB0001");
    EXPECT_TRUE(log.contains("veskonet manager: key(" + key + ") seen again in scan - resetting reconnect backoff"));
    EXPECT_EQ(m.hub->failed_attempts().count(key), 0u);
    // Restarted at once (no message for a first attempt), then after the base delay with the
    // count of one failed attempt, and from there on the maximum again.
    EXPECT_TRUE(run_until(m.io, [&] {
        return count_containing(log.lines(), retried + "1 failed attempts, next in 3600000ms") == 2 &&
               !m.client_of(key)->is_started();
    }));
    EXPECT_EQ(count_containing(log.lines(), retried + "2 failed attempts"), 0u);
    m.settle(milliseconds(300));
    EXPECT_EQ(m.attempts_of(key), 2u);
}

// A maximum equal to the sweep interval is a setting the manager starts with, and every attempt
// waits that delay: the key is retried again and again, each time "next in" the interval.
TEST(hub_backoff, a_maximum_equal_to_the_sweep_interval_gives_that_delay_for_every_attempt) {
    refusing_port refusing;
    manager_settings settings;
    settings.client_list_interval = milliseconds(100);
    settings.backoff_max = milliseconds(100);
    morvex::testing::log_capture log(spdlog::level::debug);
    running_manager m(settings);
    ASSERT_TRUE(m.started);
    const std::string key = loopback_key("127.0.0.1", refusing.port);
    m.hub->set_manual_add_timeout(no_sweeps);
    m.add("127.0.0.1", refusing.port);
    ASSERT_TRUE(run_until(
        m.io, [&] { return m.attempts_of(key) >= 6; }, nullptr, std::chrono::seconds(20)));
    for (int n = 1; n <= 5; ++n) {
        EXPECT_TRUE(log.contains("veskonet manager: retrying key(" + key + ") after " + std::to_string(n) +
                                 " failed attempts, next in 100ms"))
            << n;
    }
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("next in") != std::string::npos && line.find("next in 100ms") == std::string::npos, false)
            << line;
    }
}

// A standby dropped by the owner's new identification is forgotten by a task queued for later;
// before it runs, the reconsideration dials the same (preferred) key again with a new client.
// The late removal checks which client it was queued for and leaves the new one dialled.
TEST(hub_arbitration, a_deferred_removal_leaves_a_newer_client_of_the_key) {
    hub_emulator hubs(config_of({emulated_hub("o", "HUB0001", {rules_device()}, json::object(), "127.0.0.2"),
                                 emulated_hub("k", "HUB0001", {}, {{"hold_hello", true}})}));
    auto settings = patient_without_sweeps();
    running_manager m(settings);
    ASSERT_TRUE(m.started);
    const std::string owner = loopback_key("127.0.0.2", hubs.tcp_port("o"));
    const std::string key = loopback_key("127.0.0.1", hubs.tcp_port("k"));
    m.hub->set_manual_add_timeout(no_sweeps);
    m.add("127.0.0.2", hubs.tcp_port("o"));
    ASSERT_TRUE(run_until(
        m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
    m.add("127.0.0.1", hubs.tcp_port("k"));
    ASSERT_TRUE(run_until(
        m.io, [&] { return hellos_heard(hubs, "k") == 1; }, &hubs));
    const auto first = m.client_of(key);
    ASSERT_NE(first, nullptr);

    ASSERT_EQ(m.hub->arbitrate_hub("HUB0001", key), client::standby_verdict);
    ASSERT_EQ(m.hub->arbitrate_hub("HUB0001", owner), client::owner_verdict);  // drops the standby
    ASSERT_FALSE(first->is_started());
    ASSERT_TRUE(run_until(
        m.io, [&] { return hellos_heard(hubs, "k") == 2; }, &hubs));
    m.settle(milliseconds(100), &hubs);
    const auto second = m.client_of(key);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->is_started());
    EXPECT_EQ(m.owner_of("HUB0001"), owner);
}

// The clients file is damaged when a hub is accepted: it is kept aside as ".bak" and replaced,
// or, when the backup cannot be written, left exactly as it is.
TEST(hub_clients_file, a_damaged_file_is_replaced_only_once_kept_aside) {
    for (const bool backup_possible : {true, false}) {
        SCOPED_TRACE(backup_possible ? "backup written" : "backup blocked");
        hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {rules_device()})}));
        const std::string damaged = "{\"veskonet\": {\"clients\": [not json";
        manager_settings settings;
        settings.clients_text = damaged;
        morvex::testing::log_capture log;
        running_manager m(settings);
        ASSERT_TRUE(m.started);
        const auto file = m.clients_file().string();
        if (!backup_possible) {
            // A directory in the backup's place: no file can be renamed onto it.
            std::filesystem::create_directories(file + ".bak/in the way");
        }
        m.add("127.0.0.1", hubs.tcp_port("a"));
        ASSERT_TRUE(run_until(
            m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
        m.settle(milliseconds(100), &hubs);
        if (backup_possible) {
            EXPECT_EQ(morvex::testing::read_text(file + ".bak"), damaged);
            EXPECT_TRUE(json::parse(morvex::testing::read_text(file))["veskonet"]["clients"].contains(
                loopback_key("127.0.0.1", hubs.tcp_port("a"))));
        } else {
            EXPECT_EQ(morvex::testing::read_text(file), damaged);
            EXPECT_TRUE(log.contains("is damaged and cannot be kept aside: left as it is"));
        }
    }
}

}  // namespace
}  // namespace morvex::device::veskonet
