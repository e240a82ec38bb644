// The WebSocket interface of the real service binary against python3-websockets clients.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/shell_command.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using nlohmann::json;

// The environment variable takes precedence over the build-time path, so a run can point at
// another source tree.
std::string client_script() {
    const char* dir = std::getenv("MORVEX_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : MORVEX_SOURCE_DIR) +
           "/apps/base/server/device/tests/service/ws_service_client.py";
}

// Runs one scenario of the client script; its standard output and error.
std::string run_client(const std::string& arguments) {
    return command_output_with_errors("/usr/bin/python3 " + client_script() + " " + arguments);
}

// Splits on newlines; a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// How long the clients' effects may take to show, and how often to look.
constexpr std::chrono::seconds client_wait{20};
constexpr std::chrono::milliseconds client_poll{20};

// The service on its defaults, with the simulator's samples traced.
struct running_service : configured_service {
    // Starts the service through configured_service with tracing on, so the simulator's sample
    // lines reach the log for sample_times.
    running_service() : configured_service(traced_defaults()) {}

    static std::string traced_defaults() {
        json file = json(morvex::server::device::config{});
        file["other"]["logs_enable_trace"] = true;
        return file.dump();
    }
};

// The temperature timestamps of each simulated device's samples, from the trace lines.
std::map<std::string, std::vector<std::string>> sample_times(const std::vector<std::string>& messages) {
    // Only the serial and the values are captured; each temperature timestamp marks one sample, to
    // be matched against the "t" of the updates the clients saw.
    static const std::regex line(R"(sim client\((SIM\d{4})\): sample\(\d+\) values\((.*)\))");
    std::map<std::string, std::vector<std::string>> times;
    for (const auto& message : messages) {
        std::smatch match;
        if (std::regex_match(message, match, line)) {
            times[match[1]].push_back(json::parse(match[2].str())["temperature"]["timestamp"]);
        }
    }
    return times;
}

TEST(ws_service, on_its_defaults_a_client_gets_server_info_the_devices_every_update_and_their_removal) {
    running_service service;
    ASSERT_TRUE(service.serving) << service.process->output();
    // The process id keeps markers of runs at the same time apart; the service is stopped only
    // after both marker files exist.
    const std::string marker = "/tmp/morvex-ws-session-" + std::to_string(getpid());
    // Removes a file left by an earlier run, so a stale file cannot end the wait early.
    std::filesystem::remove(marker);
    auto first = std::async(std::launch::async, [&] { return run_client("session " + marker); });
    auto second = std::async(std::launch::async, [&] { return run_client("session " + marker + "-2"); });
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker) && std::filesystem::exists(marker + "-2"); },
                           client_wait, client_poll));
    EXPECT_EQ(service.stop(), 0) << service.process->output();
    std::filesystem::remove(marker);
    std::filesystem::remove(marker + "-2");
    const auto samples = sample_times(log_messages(default_log_file));

    for (auto* client : {&first, &second}) {
        std::vector<json> seen;
        for (const auto& line : lines_of(client->get())) {
            seen.push_back(json::parse(line));
        }
        ASSERT_GE(seen.size(), 6u);
        // server_info first, password masked, then the two stored devices in serial order.
        EXPECT_EQ(seen[0]["type"], "server_info");
        EXPECT_EQ(seen[0]["password"], "****");
        EXPECT_EQ(seen[1], json({{"serial", "SIM0001"}, {"type", "add_event"}}));
        EXPECT_EQ(seen[2], json({{"serial", "SIM0002"}, {"type", "add_event"}}));
        // Then updates only, until one removal per device and the close.
        std::map<std::string, std::vector<std::string>> updates;
        std::vector<std::string> removed;
        std::size_t i = 3;
        // Update messages are taken in a row from index 3; the first message that is not an update
        // ends the run, so an update after a removal leaves i short and fails the size check
        // below.
        for (; i < seen.size() && seen[i].value("type", "") == "update_value"; ++i) {
            updates[seen[i]["serial"]].push_back(seen[i]["t"]);
        }
        for (; i < seen.size() && seen[i].value("type", "") == "remove_event"; ++i) {
            removed.push_back(seen[i]["serial"]);
        }
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(removed, (std::vector<std::string>{"SIM0001", "SIM0002"}));
        // After the removals exactly one message must remain, the one that reports the close.
        ASSERT_EQ(i + 1, seen.size()) << seen[i].dump();
        EXPECT_TRUE(seen[i].contains("closed"));

        // Every sample the simulator made while the client was there, once and in order.
        for (const char* serial : {"SIM0001", "SIM0002"}) {
            SCOPED_TRACE(serial);
            const auto& got = updates[serial];
            ASSERT_GE(got.size(), 10u);
            const auto& all = samples.at(serial);
            // The client's first update is found in the simulator's trace, and from there its
            // updates must equal the trace in order, with none skipped or repeated.
            const auto start = std::find(all.begin(), all.end(), got.front());
            ASSERT_NE(start, all.end());
            // The comparison is clipped to what the trace holds: with 40 traced samples and the
            // first update at index 25, 15 are available, and of 16 updates only the first 15 are
            // compared.
            const auto available = static_cast<std::size_t>(all.end() - start);
            EXPECT_EQ(std::vector<std::string>(start, start + static_cast<long>(std::min(got.size(), available))), got);
        }
    }
}

TEST(ws_service, other_paths_foreign_pages_and_oversized_messages_are_refused) {
    running_service service;
    ASSERT_TRUE(service.serving) << service.process->output();
    // In WebSocket terms, 1000 is a normal close and 1009 a message too big; 403 is the HTTP
    // refusal of the handshake.
    EXPECT_EQ(run_client("other_path"), "closed: 1000\n");
    EXPECT_EQ(run_client("foreign_origin"), "refused: 403\n");
    EXPECT_EQ(run_client("oversized"), "closed: 1009\n");
    EXPECT_EQ(service.stop(), 0);
    const auto messages = log_messages(default_log_file);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("unknown path(/3.8.0/ws/other), closing") != std::string::npos;
    }));
}

TEST(ws_service, several_clients_fragments_pings_and_abrupt_disconnects) {
    running_service service;
    ASSERT_TRUE(service.serving) << service.process->output();
    // The greeting is how the script sums up the first three messages: server_info, then the two
    // add events in serial order.
    const std::string greeting =
        R"([["server_info", null], ["add_event", "SIM0001"], ["add_event", "SIM0002"]])";
    const auto crowd = lines_of(run_client("crowd 5"));
    ASSERT_EQ(crowd.size(), 5u);
    for (const auto& line : crowd) {
        EXPECT_EQ(line, greeting);
    }
    // A simulated device is not a KVN140: the joined fragments are read as one command.
    EXPECT_EQ(run_client("fragments_and_pings"),
              "reply: {\"command\": \"set_kvn_frc\", \"message\": \"device with serial(SIM0001) does not support "
              "frc\", \"payload\": {\"serial\": \"SIM0001\", \"value\": 500}, \"success\": false}\npong\n");
    EXPECT_EQ(run_client("abrupt"), "aborted\n");
    // The service goes on serving after a client vanished without a close.
    EXPECT_EQ(lines_of(run_client("crowd 1")), std::vector<std::string>{greeting});
    EXPECT_EQ(service.stop(), 0);
    const auto messages = log_messages(default_log_file);
    const auto count = [&messages](const std::string& text) {
        return std::count_if(messages.begin(), messages.end(),
                             [&text](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    // Eight connections: five from crowd 5, then fragments_and_pings, abrupt and crowd 1; the
    // client that vanished without a close is still logged as disconnected.
    EXPECT_EQ(count(") connected"), 8);
    EXPECT_EQ(count(") disconnected"), 8);
}

TEST(ws_service, a_client_that_stops_reading_is_closed_at_its_output_cap_and_the_others_go_on) {
    running_service service;
    ASSERT_TRUE(service.serving) << service.process->output();
    const auto stalled = run_client("stall");
    // Either output is accepted, because it depends on timing whether the client's sending ends
    // before the service closes it.
    EXPECT_TRUE(stalled == "sent\n" || stalled == "closed while sending\n") << stalled;
    // The closing of the stalled client shows only in the log; waiting for it makes sure the cap
    // was reached before another client is tried.
    ASSERT_TRUE(eventually(
        [] { return has_message(log_messages(default_log_file), "ws: client(1) does not read its messages: closing"); },
        client_wait, client_poll));
    // One line means a new client still received its greeting after the stalled one was closed.
    EXPECT_EQ(lines_of(run_client("crowd 1")).size(), 1u);
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
