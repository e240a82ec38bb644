// Broker clients of the real service binary named by "localhost" under the stock Debian hosts
// file of the isolation (::1 first, then 127.0.0.1): brokers on either address only are reached,
// and a broker that is down is retried by the client's back-off with its reason in words.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/hosts_file.hpp"
#include "morvex/testing/mosquitto_broker.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using namespace std::chrono_literals;
using nlohmann::json;

// A whole entry of the clients file, as the service writes one.
json client_entry(const std::string& name, std::uint16_t port) {
    // Every field of a clients-file entry is set. The host is the name "localhost", so each
    // connect goes through the isolation's hosts file. The reconnect delays of 100 to 400 ms are
    // what the back-off lines below expect: 100, then 200, then 400 and 400 again.
    return {{"clean_session", true},
            {"host", "localhost"},
            {"keep_alive", 60},
            {"name", name},
            {"password", ""},
            {"port", port},
            {"protocol_version", 4},
            {"reconnect", {{"enable", true}, {"max_delay", 400}, {"min_delay", 100}}},
            {"ssl", false},
            {"username", ""}};
}

// The log file's lines ("[time] [level] [LOC] file#Lline [MSG] message") as "[level] message".
std::vector<std::string> leveled_lines(const std::string& log_file) {
    // Only lines holding both " [LOC] " and "[MSG] " are kept. For "[t] [warning] [LOC] f#L3 [MSG]
    // text", rfind of '[' before the " [LOC] " match lands on "[warning]", and the part after
    // "[MSG] " (6 characters) is appended, giving "[warning] text".
    std::vector<std::string> lines;
    for (const auto& line : read_lines(log_file)) {
        const auto location = line.find(" [LOC] ");
        const auto message = line.find("[MSG] ");
        // A " [LOC] " at position 0 is skipped because location - 1 would wrap around in the rfind
        // below.
        if (location == std::string::npos || location == 0 || message == std::string::npos) {
            continue;
        }
        const auto level_start = line.rfind('[', location - 1);
        if (level_start != std::string::npos) {
            lines.push_back(line.substr(level_start, location - level_start) + " " + line.substr(message + 6));
        }
    }
    return lines;
}

// The clients file is written before the service starts, so all three clients are loaded at
// start-up rather than added over HTTP.
TEST(mqtt_host_names_service, localhost_reaches_brokers_on_either_loopback_address_and_a_down_one_backs_off) {
    // Without ::1 on loopback, the v6 broker cannot listen and the first hosts-file address could
    // not be tried.
    if (!ipv6_loopback()) {
        GTEST_SKIP() << "this kernel gives loopback no ::1";
    }
    ASSERT_TRUE(private_hosts_file());
    mosquitto_broker v4("127.0.0.1");
    mosquitto_broker v6("::1");
    // A broker is started only to get a port, then killed. Nothing listens there afterwards, so
    // both loopback addresses refuse the connect.
    mosquitto_broker down("127.0.0.1");
    const auto down_port = down.plain_port();
    down.kill();
    // Each subscriber watches only its own broker's client prefix, so a topic arriving proves
    // which broker that client reached.
    mosquitto_subscriber on_v4(v4, {.port = v4.plain_port(), .filters = {"v4/#"}});
    mosquitto_subscriber on_v6(v6, {.port = v6.plain_port(), .filters = {"v6/#"}});

    json config = json(morvex::server::device::config{});
    // Debug logging is needed because only the first failure is a warning; the repeated back-off
    // lines are logged at debug level.
    config["other"]["logs_enable_debug"] = true;
    write_text(default_config_file, config.dump());
    const json clients = {{"mqtt",
                           {{"clients",
                             {{"v4", client_entry("v4", v4.plain_port())},
                              {"v6", client_entry("v6", v6.plain_port())},
                              {"down", client_entry("down", down_port)}}}}}};
    write_text("/etc/morvex/morvex-mqtt-clients-config.json", clients.dump());

    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    EXPECT_TRUE(on_v4.wait_for_topic("v4/events/SIM0001", 1, 15s));
    EXPECT_TRUE(on_v6.wait_for_topic("v6/events/SIM0001", 1, 15s));
    const std::string port = std::to_string(down_port);
    const std::string failure = "MQTT client name(down) cannot connect to localhost:" + port + ": [::1]:" + port +
                                ": Connection refused; 127.0.0.1:" + port + ": Connection refused; next attempt in ";
    const auto announced = [&] {
        std::vector<std::string> found;
        for (const auto& line : leveled_lines(default_log_file)) {
            if (line.find(failure) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    };
    // Four announcements cover the first delay, two doublings and one repeat at the cap.
    eventually([&] { return announced().size() >= 4; }, 15s);
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);

    const auto lines = announced();
    ASSERT_GE(lines.size(), 4u);
    // The delay doubles from min_delay until it reaches max_delay and then stays there: 100, 200,
    // 400, 400.
    EXPECT_EQ(lines[0], "[warning] " + failure + "100ms");
    EXPECT_EQ(lines[1], "[debug] " + failure + "200ms");
    EXPECT_EQ(lines[2], "[debug] " + failure + "400ms");
    EXPECT_EQ(lines[3], "[debug] " + failure + "400ms");
    // The broker logs confirm that each reachable client connected over the address its broker
    // listens on.
    EXPECT_FALSE(v4.log_lines_containing("New client connected from 127.0.0.1").empty());
    EXPECT_FALSE(v6.log_lines_containing("New client connected from ::1").empty());
    // No line may carry a numeric error code, and the two reachable clients must never log a
    // failed connect.
    for (const auto& line : leveled_lines(default_log_file)) {
        EXPECT_EQ(line.find("error code"), std::string::npos) << line;
        EXPECT_EQ(line.find("cannot connect to localhost:" + std::to_string(v4.plain_port())), std::string::npos)
            << line;
        EXPECT_EQ(line.find("cannot connect to localhost:" + std::to_string(v6.plain_port())), std::string::npos)
            << line;
    }
}

}  // namespace
