#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "hub_fixture.hpp"
#include "manager_fixture.hpp"
#include "morvex/device/veskonet/addresses.hpp"
#include "morvex/device/veskonet/backoff.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/device/veskonet/manager.hpp"
#include "morvex/testing/log_capture.hpp"

namespace morvex::device::veskonet {
namespace {

using namespace testing;
using morvex::testing::hub_emulator;
using std::chrono::milliseconds;

bool has_ipv6_loopback() {
    return std::system("ip -6 addr show dev lo 2>/dev/null | grep -q '::1/128'") == 0;
}

json device_of_hub() {
    return emulated_device("DEV0001", "USB-KVN280", {90, 91, 176, 177},
                           json::array({{26, 0, 412.0}, {26, 0, 415.0}, {1, 0, 22.5}, {4, 0, 41.0}}));
}

// Two addresses of one hub, the first identified before the second is dialled: which one serves
// the hub, which is suppressed, what each manual addition was answered, and what the vault holds.
TEST(hub_arbitration, two_addresses_of_one_hub) {
    ASSERT_EQ(std::system("ip addr add 169.254.7.9/16 dev lo 2>/dev/null || ip addr show dev lo | grep -q 169.254.7.9"),
              0);
    struct row {
        std::string first;
        std::string second;
        std::string owner;  // host of the serving address
        bool second_taken;
        bool handed_over;
    };
    const std::vector<row> rows = {
        {"127.0.0.1", "169.254.7.9", "169.254.7.9", true, true},   // direct link-local over routable
        {"169.254.7.9", "127.0.0.1", "169.254.7.9", false, false},  // the other order
        {"127.0.0.10", "127.0.0.2", "127.0.0.2", true, true},       // numeric, not text, order
        {"127.0.0.2", "127.0.0.10", "127.0.0.2", false, false},
        {"::1", "127.0.0.1", "127.0.0.1", true, true},              // IPv4 before IPv6
        {"127.0.0.1", "::1", "127.0.0.1", false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.first + " then " + r.second);
        if ((r.first == "::1" || r.second == "::1") && !has_ipv6_loopback()) {
            continue;
        }
        hub_emulator hubs(config_of({emulated_hub("one", "HUB0001", {device_of_hub()}, json::object(), r.first),
                                     emulated_hub("two", "HUB0001", {device_of_hub()}, json::object(), r.second)}));
        running_manager m;
        const auto key = [&](const std::string& host, const std::string& id) {
            const auto port = std::to_string(hubs.tcp_port(id));
            return (host.find(':') != std::string::npos ? host : host) + ":" + port;
        };
        m.add(r.first, hubs.tcp_port("one"));
        ASSERT_TRUE(run_until(m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
        m.add(r.second, hubs.tcp_port("two"));
        const std::string owner_key = r.owner == r.first ? key(r.first, "one") : key(r.second, "two");
        const std::string other_key = r.owner == r.first ? key(r.second, "two") : key(r.first, "one");
        // The serving client has its device too: after a hand-over its connect event may come
        // after the new owner became ready, and only then is the device added by that owner.
        ASSERT_TRUE(run_until(
            m.io,
            [&] {
                return m.replies.size() == 2 && m.owner_of("HUB0001") == owner_key && m.owner_ready("HUB0001") &&
                       m.client_of(owner_key)->is_connected("DEV0001") && m.hub->clients().count(other_key) == 0 &&
                       m.hub->suppressed().count(other_key) == 1;
            },
            &hubs))
            << m.owner_of("HUB0001");
        EXPECT_EQ(m.replies[0], r.first + " taken");
        if (r.second_taken) {
            EXPECT_EQ(m.replies[1], r.second + " taken");
        } else {
            EXPECT_EQ(m.replies[1], r.second + " refused: This Lumivane (HUB0001) is already connected at " + owner_key + ".");
        }
        const auto [host, port] = std::make_pair(r.owner, owner_key.substr(owner_key.rfind(':') + 1));
        EXPECT_EQ(vault_state(m.vault.calls()),
                  (std::map<std::string, std::string>{{"DEV0001", "veskonet:HUB0001"},
                                                      {"HUB0001", "lumivane:" + host + ":" + port}}));
        // Where the hub was shown, in order: a hand-over moves it from the first address to the
        // second; otherwise the first address shows it all along.
        std::vector<std::string> hub_shown;
        for (const auto& call : m.vault.calls()) {
            if (call.kind == "add" && call.serial == "HUB0001") {
                hub_shown.push_back(call.interface);
            }
        }
        const std::string first_tag = "lumivane:" + key(r.first, "one");
        const std::string second_tag = "lumivane:" + key(r.second, "two");
        const std::vector<std::string> expected_shown =
            r.handed_over ? std::vector<std::string>{first_tag, second_tag} : std::vector<std::string>{first_tag};
        EXPECT_EQ(hub_shown, expected_shown);
        // The second address's client published only when it took the hub over.
        const auto calls = m.vault.calls();
        const auto devices_added = std::count_if(calls.begin(), calls.end(), [](const auto& call) {
            return call.kind == "add" && call.serial == "DEV0001";
        });
        EXPECT_EQ(devices_added, r.handed_over ? 2 : 1);
        // A hand-over leaves no gap: the device is never removed on the way.
        for (const auto& call : m.vault.calls()) {
            EXPECT_FALSE(call.kind == "remove" && call.serial == "DEV0001") << ::testing::PrintToString(call_summary(m.vault.calls()));
        }
    }
}

// The owner's link drops: the suppressed address is dialled again (its hub hears a second hello)
// and the hub stays served.
TEST(hub_arbitration, owner_link_dropping_brings_back_the_suppressed_address) {
    ASSERT_EQ(std::system("ip addr add 169.254.7.9/16 dev lo 2>/dev/null || ip addr show dev lo | grep -q 169.254.7.9"),
              0);
    hub_emulator hubs(config_of({emulated_hub("ll", "HUB0001", {device_of_hub()}, json::object(), "169.254.7.9"),
                                 emulated_hub("routed", "HUB0001", {device_of_hub()}, json::object(), "127.0.0.1")}));
    running_manager m;
    m.add("169.254.7.9", hubs.tcp_port("ll"));
    ASSERT_TRUE(run_until(m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
    const std::string routed = loopback_key("127.0.0.1", hubs.tcp_port("routed"));
    m.add("127.0.0.1", hubs.tcp_port("routed"));
    ASSERT_TRUE(run_until(
        m.io,
        [&] {
            return m.replies.size() == 2 && m.hub->suppressed().count(routed) == 1 && m.client_of(routed) == nullptr;
        },
        &hubs));
    const auto hellos = [&] { return hubs.lines_starting("recv routed 00").size(); };
    ASSERT_TRUE(run_until(
        m.io, [&] { return hellos() == 1; }, &hubs));
    hubs.command("send ll ff");
    // Dialled again by the manager itself: no one asked for it.
    ASSERT_TRUE(run_until(
        m.io, [&] { return hellos() == 2; }, &hubs));
    EXPECT_EQ(m.replies.size(), 2u);
    ASSERT_TRUE(run_until(m.io, [&] {
        const auto held = vault_state(m.vault.calls());
        return m.owner_ready("HUB0001") && held.count("DEV0001") == 1 && held.count("HUB0001") == 1;
    }, &hubs));
}

// An owner that never becomes ready loses its claim in the fifth unready sweep.
TEST(hub_arbitration, an_unready_owner_is_released_after_five_sweeps) {
    hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {device_of_hub()}, {{"unknown_code", 255}})}));
    morvex::testing::log_capture log;
    running_manager m;
    m.add("127.0.0.1", hubs.tcp_port("a"));
    const std::string key = "127.0.0.1:" + std::to_string(hubs.tcp_port("a"));
    ASSERT_TRUE(run_until(m.io, [&] { return log.contains("owner key(" + key + ") unready for 5 sweeps - releasing its claim"); },
                          &hubs));
}

// Races and lifetimes, driven directly on clients that connect to hubs which never answer.
TEST(hub_arbitration, race_regressions) {
    hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {}, {{"stall", true}}, "127.0.0.2"),
                                 emulated_hub("b", "HUB0001", {}, {{"stall", true}}, "127.0.0.1")}));
    running_manager m;
    m.add("127.0.0.2", hubs.tcp_port("a"));
    m.add("127.0.0.1", hubs.tcp_port("b"));
    const std::string a = "127.0.0.2:" + std::to_string(hubs.tcp_port("a"));
    const std::string b = "127.0.0.1:" + std::to_string(hubs.tcp_port("b"));
    ASSERT_TRUE(run_until(m.io, [&] { return m.hub->clients().size() == 2; }, &hubs));
    ASSERT_EQ(m.hub->arbitrate_hub("HUB0001", a), client::owner_verdict);
    ASSERT_EQ(m.hub->arbitrate_hub("HUB0001", b), client::standby_verdict);
    const std::weak_ptr<client> standby = m.hub->clients().at(b);
    // The owner identifies again before the standby is ready: the standby is stopped and
    // suppressed, never left connected and unaccounted, and then freed.
    ASSERT_EQ(m.hub->arbitrate_hub("HUB0001", a), client::owner_verdict);
    EXPECT_TRUE(m.hub->standby().empty());
    EXPECT_FALSE(standby.lock()->is_started());
    EXPECT_EQ(m.hub->suppressed().count(b), 1u);
    run_until(m.io, [&] { return m.hub->clients().count(b) == 0; }, &hubs);
    EXPECT_TRUE(standby.expired());
    // An empty hub serial makes an owner and records nothing: the claim on HUB0001 stays.
    EXPECT_EQ(m.hub->arbitrate_hub("", b), client::owner_verdict);
    EXPECT_EQ(m.hub->owners(), (std::map<std::string, std::string>{{"HUB0001", a}}));
    EXPECT_TRUE(m.hub->standby().empty());
}

TEST(hub_addresses, preference_and_tiers) {
    EXPECT_TRUE(is_link_local("169.254.7.9"));
    EXPECT_TRUE(is_link_local("fe80::1"));
    EXPECT_FALSE(is_link_local("::ffff:169.254.7.9"));
    EXPECT_FALSE(is_link_local("alpha"));
    EXPECT_EQ(address_tier("169.254.1.1", true), 0u);
    EXPECT_EQ(address_tier("10.0.0.2", false), 1u);
    EXPECT_EQ(address_tier("169.254.1.1", false), 2u);
    EXPECT_EQ(address_tier("hub.local", false), 3u);
    EXPECT_TRUE(is_preferred_address("10.0.0.2", false, "10.0.0.10", false));
    EXPECT_FALSE(is_preferred_address("10.0.0.10", false, "10.0.0.2", false));
    EXPECT_TRUE(is_preferred_address("255.255.255.255", false, "::1", false));
    EXPECT_TRUE(is_preferred_address("alpha", false, "beta", false));
    EXPECT_TRUE(is_preferred_address("127.0.0.1", false, "localhost", false));
    EXPECT_FALSE(is_preferred_address("10.0.0.2", false, "10.0.0.2", false));
    EXPECT_TRUE(is_preferred_address("169.254.1.1", true, "10.0.0.1", false));
    EXPECT_FALSE(is_preferred_address("169.254.1.1", false, "10.0.0.1", false));
}

TEST(hub_backoff, delays_grow_saturate_and_settings_are_checked) {
    const std::vector<long> expected = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    for (std::size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(reconnect_delay(n, milliseconds(1000), 2, milliseconds(300000)).count(), expected[n]) << n;
    }
    EXPECT_EQ(reconnect_delay(~std::uint64_t{0}, milliseconds(1000), 2, milliseconds(300000)).count(), 300000);
    EXPECT_EQ(reconnect_delay(~std::uint64_t{0}, milliseconds(1), 0xFFFFFFFFu, milliseconds(INT64_MAX)).count(),
              INT64_MAX);
    EXPECT_EQ(reconnect_delay(5, milliseconds(1000), 1, milliseconds(300000)).count(), 1000);
    EXPECT_EQ(reconnect_delay(5, milliseconds(0), 2, milliseconds(300000)).count(), 0);
    EXPECT_EQ(reconnect_delay(0, milliseconds(5000), 2, milliseconds(3000)).count(), 3000);
    EXPECT_FALSE(check_backoff(milliseconds(1000), 2, milliseconds(300000)));
    EXPECT_TRUE(check_backoff(milliseconds(0), 2, milliseconds(300000)));
    EXPECT_TRUE(check_backoff(milliseconds(1000), 0, milliseconds(300000)));
    EXPECT_TRUE(check_backoff(milliseconds(1000), 2, milliseconds(999)));
}

// A manager started again after a stop sweeps again: a hub from the clients file is served.
TEST(hub_manager, stop_then_start_serves_again_and_an_unknown_address_times_out) {
    hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {device_of_hub()})}));
    running_manager m;
    m.add("127.0.0.1", hubs.tcp_port("a"));
    ASSERT_TRUE(run_until(m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));
    m.hub->stop();
    ASSERT_TRUE(run_until(m.io, [&] { return m.hub->clients().empty(); }, &hubs));
    EXPECT_EQ(vault_state(m.vault.calls()).size(), 0u);
    ASSERT_TRUE(m.hub->start());
    // Loaded back from the clients file written at the first identification.
    ASSERT_TRUE(run_until(m.io, [&] { return m.owner_ready("HUB0001"); }, &hubs));

    m.hub->set_manual_add_timeout(milliseconds(300));
    m.replies.clear();
    m.add("127.0.0.1", 1);  // nothing listens
    ASSERT_TRUE(run_until(m.io, [&] { return m.replies.size() == 1; }, &hubs));
    EXPECT_EQ(m.replies[0], "127.0.0.1 refused");
    EXPECT_EQ(m.hub->clients().count("127.0.0.1:1"), 0u);
}

}  // namespace
}  // namespace morvex::device::veskonet
