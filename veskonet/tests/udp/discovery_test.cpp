/*
 * Runs the UDP discovery client against the hub emulator, whose two hubs answer from a second
 * network namespace joined to this one by a veth pair, and against no network at all. The first
 * test checks which replies reach the callback and in what order, what is logged for replies that
 * are dropped, and what the emulator saw as probes. The second checks the order of calls the
 * client requires: init with a non-null callback once, then start once, before discover sends
 * anything. Both tests stop the client before the io_context goes away.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/testing/hub_emulator.hpp"
#include "morvex/testing/hub_namespace.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/veskonet/udp/client.hpp"
#include "morvex/veskonet/utils/broadcast.hpp"
#include "test_support.hpp"

namespace morvex::veskonet::udp {
namespace {

using namespace veskonet::testing;
using morvex::testing::hub_emulator;
using morvex::testing::hub_namespace;

struct found {
    std::string host;
    std::uint16_t port;
    std::string name;
    std::string serial;
    int devices;
    bool operator==(const found&) const = default;
};

// Skipped, not failed, when the namespace cannot be made, since that needs CAP_NET_ADMIN.
TEST(udp_discovery, finds_emulated_hubs_across_a_veth_pair) {
    hub_namespace hubs_net;
    if (!hubs_net.ready()) {
        GTEST_SKIP() << "no second network namespace with a veth pair can be made here (needs CAP_NET_ADMIN)";
    }
    // Hub a gets two copies of the device and hub b one, so the device counts 2 and 1 expected
    // below come from this list.
    nlohmann::json device{{"serial", "DEV0001"}, {"name", "probe"}, {"chips", {1}}};
    nlohmann::json config{
        {"hubs",
         {{{"id", "a"}, {"serial", "HUB000A"}, {"name", "Hub a"}, {"listen", "10.77.0.2"}, {"udp_address", "10.77.0.2"},
           {"devices", {device, device}}},
          {{"id", "b"}, {"serial", "HUB000B"}, {"name", "Hub b"}, {"listen", "10.77.0.3"}, {"udp_address", "10.77.0.3"},
           {"devices", {device}}}}},
        {"udp", {{"port", 10395}, {"short_replies", true}, {"outside_address", "10.88.0.2"}}}};
    // The emulator runs under nsenter in the hubs' namespace, so its replies arrive over the veth
    // pair and not over loopback.
    hub_emulator hubs(config.dump(), {"nsenter", "--net=" + hubs_net.net_path()});

    const auto probed = utils::get_broadcast_interfaces();
    ASSERT_EQ(probed.size(), 1u);  // loopback has no broadcast address
    EXPECT_EQ(probed[0].broadcast.to_string(), "10.77.0.255");

    morvex::testing::log_capture log;
    asio::io_context io;
    std::vector<found> reports;
    // The device count arrives as uint8_t and is widened to int in found, which keeps the
    // comparison below numeric.
    auto callback = [&](const std::string& host, std::uint16_t port, const std::string& name, const std::string& serial,
                        std::uint8_t devices) { reports.push_back({host, port, name, serial, devices}); };

    // With discovery off the client exists, bound, but sends nothing.
    auto off = std::make_shared<client>(io.get_executor(), 10395);
    ASSERT_TRUE(off->init(callback));
    off->discover();
    EXPECT_TRUE(logged(log, "warning", "udp client: not started"));

    auto on = std::make_shared<client>(io.get_executor(), 10395);
    ASSERT_TRUE(on->init(callback));
    on->start();
    on->discover();
    ASSERT_TRUE(run_until(io, [&] { return reports.size() >= 2; }, &hubs));
    // A second probe as the marker: the emulator answers one probe after another, so once the
    // replies to this one are in, whatever the first round or the client that is off could
    // still bring has come.
    on->discover();
    // Waiting on the emulator's probe count as well keeps the check from passing on reports alone
    // while the second probe is still unseen.
    ASSERT_TRUE(run_until(io, [&] { return reports.size() >= 4 && hubs.lines_starting("probe ").size() >= 2; },
                          &hubs));

    const std::vector<found> round{{"10.77.0.2", 10395, "Hub a", "HUB000A", 2},
                                   {"10.77.0.3", 10395, "Hub b", "HUB000B", 1}};
    // Exact order and count: a before b in each round, and no report from invalid replies or from
    // the client that was never started.
    EXPECT_EQ(reports, (std::vector<found>{round[0], round[1], round[0], round[1]}));
    // The emulator's short replies must have come in at every length from 0 to 14 bytes, each
    // logged as too short and none reported.
    for (std::size_t size = 0; size < 15; ++size) {
        EXPECT_TRUE(logged(log, "debug", "datagram of (" + std::to_string(size) + ") bytes is shorter")) << size;
    }
    EXPECT_TRUE(logged(log, "debug", "reply from host(10.88.0.2) outside the probed networks: ignoring..."));
    EXPECT_TRUE(logged(log, "debug", "broadcast addr(10.77.0.255) port(10395)"));
    // Only the started client probed, once for each discover.
    const std::string probe = "probe 10.77.0.1 " + std::to_string(on->local_port()) + " 00289b0101";
    // Two identical lines prove the client that was never started sent nothing and the started one
    // sent once per discover, from the same local port.
    EXPECT_EQ(hubs.lines_starting("probe "), (std::vector<std::string>{probe, probe}));

    // Stopped and started again, it receives on the same port.
    on->stop();
    on->start();
    on->discover();
    // Reports 5 and 6 can only come after the restart, since the second round already stopped at
    // 4.
    ASSERT_TRUE(run_until(io, [&] { return reports.size() >= 6; }, &hubs));
    on->stop();
    off->stop();
}

TEST(udp_discovery, refusals_before_init_and_start) {
    morvex::testing::log_capture log;
    asio::io_context io;
    auto udp = std::make_shared<client>(io.get_executor(), 10395);
    // Refused because init has not run yet, so this start leaves the client stopped.
    udp->start();
    EXPECT_TRUE(logged(log, "warning", "udp client: not initialized"));
    // A null callback is refused without marking the client initialized, which is why the next
    // init succeeds.
    EXPECT_FALSE(udp->init(nullptr));
    EXPECT_TRUE(logged(log, "warning", "callback cannot be nullptr"));
    int first = 0;
    EXPECT_TRUE(udp->init([&](auto&&...) { ++first; }));
    // Only the first init takes effect; a second one is refused even with a valid callback.
    EXPECT_FALSE(udp->init([](auto&&...) {}));
    EXPECT_TRUE(logged(log, "warning", "udp client: already initialized"));
    udp->start();
    udp->start();
    EXPECT_TRUE(logged(log, "warning", "udp client: already started"));
    // Only loopback here: nothing to probe, nothing sent or logged.
    log.clear();
    udp->discover();
    io.poll();
    // Unlike the first test, there is not even a broadcast address line, because no interface with
    // a broadcast address exists.
    EXPECT_TRUE(log.lines().empty());
    udp->stop();
    // run returns only once no work is left, so this would hang if stop left a receive pending.
    io.run();
}

}  // namespace
}  // namespace morvex::veskonet::udp
