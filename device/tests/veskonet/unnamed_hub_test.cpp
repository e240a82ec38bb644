// Hubs whose hello carries no serial: each is served as its own owner, none is taken for another.

#include <algorithm>
#include <cstdlib>

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "hub_fixture.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/device/veskonet/manager.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace morvex::device::veskonet {
namespace {

using namespace testing;
using morvex::testing::hub_emulator;
using std::chrono::milliseconds;

// serial -> interface tag of what the vault holds after the calls.
std::map<std::string, std::string> held_by_tag(const std::vector<vault_call>& calls) {
    std::map<std::string, std::string> held;
    for (const auto& call : calls) {
        if (call.kind == "add") {
            held[call.serial] = call.interface;
        } else if (call.kind == "remove" && held.count(call.serial) != 0 && held[call.serial] == call.interface) {
            held.erase(call.serial);
        }
    }
    return held;
}

// A started manager without discovery; hubs come in through manual additions.
struct unnamed_hubs_manager {
    unnamed_hubs_manager() {
        setenv("HOME", home.path().c_str(), 1);
        hub =
            std::make_shared<manager>(io.get_executor(), 10, milliseconds(1), 0, milliseconds(5000), milliseconds(100),
                                      2, milliseconds(1000), milliseconds(50), milliseconds(500), milliseconds(30),
                                      false, (home.path() / "clients.json").string(), true, 101325.0);
        hub->init(vault.handle());
        hub->start();
        run_until(
            io, [] { return false; }, nullptr, milliseconds(20));
    }
    ~unnamed_hubs_manager() {
        hub->stop();
        run_until(
            io, [] { return false; }, nullptr, milliseconds(50));
    }
    void add(std::uint16_t port) {
        asio::post(io, [this, port] {
            hub->add_client("127.0.0.1", port, [this](bool taken, const std::string& text) {
                replies.push_back(std::string(taken ? "taken" : "refused") + (text.empty() ? "" : ": " + text));
            });
        });
    }
    bool serving(std::uint16_t port) const {
        const auto found = hub->clients().find("127.0.0.1:" + std::to_string(port));
        return found != hub->clients().end() && found->second->is_ready() && found->second->is_owner();
    }
    std::size_t updates_of(const std::string& serial) const {
        const auto calls = vault.calls_of(serial);
        return std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.kind == "update"; });
    }

    morvex::testing::temp_directory home;
    asio::io_context io;
    recording_vault vault;
    std::shared_ptr<manager> hub;
    std::vector<std::string> replies;
};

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
    unnamed_hubs_manager m;
    const auto a = hubs.tcp_port("a");
    const auto b = hubs.tcp_port("b");

    m.add(a);
    ASSERT_TRUE(run_until(
        m.io, [&] { return m.serving(a) && m.updates_of("DEVA001") >= 2; }, &hubs))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(m.replies, std::vector<std::string>{"taken"});
    EXPECT_EQ(held_by_tag(m.vault.calls()), (std::map<std::string, std::string>{{"DEVA001", "veskonet"}}));

    m.add(b);
    ASSERT_TRUE(run_until(
        m.io,
        [&] { return m.serving(a) && m.serving(b) && m.updates_of("DEVB001") >= 2 && m.updates_of("DEVB002") >= 2; },
        &hubs));
    EXPECT_EQ(m.replies, (std::vector<std::string>{"taken", "taken"}));
    EXPECT_TRUE(m.hub->owners().empty());
    EXPECT_TRUE(m.hub->standby().empty());
    EXPECT_TRUE(m.hub->suppressed().empty());
    EXPECT_EQ(held_by_tag(m.vault.calls()),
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
