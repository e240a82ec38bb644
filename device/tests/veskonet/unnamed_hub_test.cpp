// Hubs whose hello carries no serial: each is served as its own owner, none is taken for another.

#include <algorithm>

#include <gtest/gtest.h>

#include "hub_fixture.hpp"
#include "manager_fixture.hpp"
#include "morvex/testing/log_capture.hpp"

namespace morvex::device::veskonet {
namespace {

using namespace testing;
using morvex::testing::hub_emulator;

json probe(const std::string& serial, double value) {
    return emulated_device(serial, "XYZ-1", {1}, json::array({{1, 0, value}}));
}

// One hub without a serial is served with its devices; a second one beside it is served too,
// neither suppressing nor standing by for the other. The hubs themselves stay out of the vault,
// whose entries are keyed by serial; when one hub drops, only its own devices go.
TEST(hub_without_serial, each_is_served_as_its_own_owner) {
    hub_emulator hubs(config_of({emulated_hub("a", "", {probe("DEVA001", 1.0)}),
                                 emulated_hub("b", "", {probe("DEVB001", 2.0), probe("DEVB002", 3.0)})}));
    morvex::testing::log_capture log;
    running_manager m;
    ASSERT_TRUE(m.started);
    const auto a = loopback_key("127.0.0.1", hubs.tcp_port("a"));
    const auto b = loopback_key("127.0.0.1", hubs.tcp_port("b"));

    m.add("127.0.0.1", hubs.tcp_port("a"));
    ASSERT_TRUE(run_until(
        m.io, [&] { return m.serving(a) && m.updates_of("DEVA001") >= 2; }, &hubs))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(m.replies, std::vector<std::string>{"127.0.0.1 taken"});
    EXPECT_EQ(vault_state(m.vault.calls()), (std::map<std::string, std::string>{{"DEVA001", "veskonet"}}));

    m.add("127.0.0.1", hubs.tcp_port("b"));
    ASSERT_TRUE(run_until(
        m.io,
        [&] { return m.serving(a) && m.serving(b) && m.updates_of("DEVB001") >= 2 && m.updates_of("DEVB002") >= 2; },
        &hubs));
    EXPECT_EQ(m.replies, (std::vector<std::string>{"127.0.0.1 taken", "127.0.0.1 taken"}));
    EXPECT_TRUE(m.hub->owners().empty());
    EXPECT_TRUE(m.hub->standby().empty());
    EXPECT_TRUE(m.hub->suppressed().empty());
    EXPECT_EQ(vault_state(m.vault.calls()),
              (std::map<std::string, std::string>{
                  {"DEVA001", "veskonet"}, {"DEVB001", "veskonet"}, {"DEVB002", "veskonet"}}));
    for (const auto& call : m.vault.calls()) {
        EXPECT_FALSE(call.serial.empty()) << call.kind << " " << call.interface;
    }
    EXPECT_TRUE(log.contains("hub has no serial - serving its devices, not the hub itself"));

    // Hub a drops: its device goes, hub b's stay and keep their values coming.
    m.vault.clear();
    hubs.command("drop a");
    ASSERT_TRUE(run_until(
        m.io,
        [&] {
            const auto calls = m.vault.calls_of("DEVA001");
            return std::any_of(calls.begin(), calls.end(), [](const auto& call) { return call.kind == "remove"; });
        },
        &hubs));
    const auto before = m.updates_of("DEVB001");
    ASSERT_TRUE(run_until(
        m.io, [&] { return m.updates_of("DEVB001") >= before + 3; }, &hubs));
    EXPECT_TRUE(m.serving(b));
    for (const auto& call : m.vault.calls()) {
        EXPECT_FALSE(call.kind == "remove" && call.serial != "DEVA001") << call.serial << " " << call.interface;
        EXPECT_FALSE(call.serial.empty()) << call.kind << " " << call.interface;
    }
}

}  // namespace
}  // namespace morvex::device::veskonet
