// Networked hubs through the real service binary: emulated hubs on loopback, added through the
// clients file and over WebSocket, served over HTTP.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/hub_emulator.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using nlohmann::json;

const std::string hub_clients_file = "/etc/morvex/morvex-veskonet-clients-config.json";

std::string run_merged(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t size = 0;
    while ((size = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, size);
    }
    pclose(pipe);
    return output;
}

json http_get(const std::string& target) {
    const auto body = run_merged("curl -s --max-time 5 'http://127.0.0.1:11395" + target + "'");
    const auto document = json::parse(body, nullptr, false);
    return document.is_discarded() ? json::object() : document;
}

bool poll_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

json kvn280(const std::string& serial, double co2) {
    return {{"serial", serial},
            {"name", "USB-KVN280"},
            {"chips", {90, 91, 176, 177}},
            {"values", {{26, 0, co2}, {26, 0, co2}, {1, 0, 22.5}, {4, 0, 41.0}}}};
}

json hub(const std::string& id, const std::string& serial, std::vector<json> devices, json faults = json::object()) {
    return {{"id", id}, {"serial", serial}, {"name", "Hub " + id}, {"devices", devices}, {"faults", faults}};
}

// The service without simulated devices or discovery, its hub list written beforehand.
struct hub_service {
    explicit hub_service(const json& clients) {
        json config = json(morvex::server::device::config{});
        config["service"]["sim"]["enable"] = false;
        config["service"]["veskonet"]["enable_udp_scan"] = false;
        write_text(default_config_file, config.dump());
        if (!clients.is_null()) {
            write_text(hub_clients_file, json{{"veskonet", {{"clients", clients}}}}.dump());
        }
        process.emplace();
        serving = process->wait_until_serving();
    }
    int stop() {
        process->send(SIGTERM);
        return process->wait_for_exit().value_or(-1);
    }
    std::optional<service_process> process;
    bool serving = false;
};

json serials_of(const json& devices) {
    json out = json::array();
    if (devices.is_object()) {
        for (const auto& [serial, device] : devices.items()) {
            out.push_back(serial);
        }
    }
    return out;
}

// A hub from the clients file is served over HTTP with its devices, a value change on the hub
// shows within moments, an unplugged device disappears, and SIGTERM closes the connection and
// exits 0.
TEST(hub_service, a_persisted_hub_is_served_and_follows_its_hub) {
    hub_emulator hubs(json{{"hubs", {hub("a", "HUB0001", {kvn280("DEV0001", 400), kvn280("DEV0002", 500)})}}}.dump());
    const auto port = hubs.tcp_port("a");
    const std::string key = "127.0.0.1:" + std::to_string(port);
    hub_service service(json{{key, {{"host", "127.0.0.1"}, {"port", port}}}});
    ASSERT_TRUE(service.serving) << service.process->output();
    const auto devices_now = [] { return http_get("/3.8.0/devices/lumivane")["devices"]; };
    ASSERT_TRUE(poll_until([&] { return serials_of(devices_now()) == json({"DEV0001", "DEV0002"}); }))
        << http_get("/3.8.0/devices/lumivane").dump();
    const auto devices = devices_now();
    EXPECT_EQ(devices["DEV0001"]["connections"]["lumivane"]["serial"], "HUB0001");
    EXPECT_EQ(devices["DEV0001"]["channels"]["co2_filtered"]["value"]["magnitude"], 400.0);

    hubs.command("set a DEV0001 0 450");
    EXPECT_TRUE(poll_until([&] {
        return devices_now()["DEV0001"]["channels"]["co2_filtered"]["value"]["magnitude"] == json(450.0);
    }, std::chrono::seconds(2)));

    hubs.command("disconnect a DEV0002");
    EXPECT_TRUE(poll_until([&] { return serials_of(devices_now()) == json({"DEV0001"}); }));
    EXPECT_EQ(service.stop(), 0);
    hubs.pump();
    EXPECT_FALSE(hubs.lines_starting("closed a").empty());
    // The persisted file is kept as the user wrote it: nothing needed adding.
    const auto persisted = json::parse(read_text(hub_clients_file));
    EXPECT_TRUE(persisted["veskonet"]["clients"].contains(key));
    struct stat info {};
    ASSERT_EQ(stat(hub_clients_file.c_str(), &info), 0);
}

// add_veskonet_client over WebSocket: a hub on loopback is answered once with success and
// written to the clients file (mode 0600); a silent address is answered "unable to connect".
TEST(hub_service, add_veskonet_client_answers_once) {
    hub_emulator hubs(json{{"hubs", {hub("a", "HUB0001", {kvn280("DEV0001", 400)}),
                                     hub("mute", "HUB0002", {}, {{"stall", true}})}}}.dump());
    hub_service service(nullptr);
    ASSERT_TRUE(service.serving) << service.process->output();
    const std::string script = std::string(MORVEX_SOURCE_DIR) + "/apps/base/server/device/tests/service/hub_client.py";

    const auto taken = run_merged("/usr/bin/python3 " + script + " 127.0.0.1 " + std::to_string(hubs.tcp_port("a")));
    std::istringstream lines(taken);
    std::vector<json> replies;
    for (std::string line; std::getline(lines, line);) {
        replies.push_back(json::parse(line, nullptr, false));
    }
    ASSERT_EQ(replies.size(), 2u) << taken;
    EXPECT_EQ(replies[0]["success"], true) << taken;
    EXPECT_EQ(replies[1], json({{"marker", true}}));
    EXPECT_TRUE(poll_until([&] { return http_get("/3.8.0/devices/lumivane")["devices"].contains("DEV0001"); }));
    const auto persisted = json::parse(read_text(hub_clients_file));
    EXPECT_TRUE(persisted["veskonet"]["clients"].contains("127.0.0.1:" + std::to_string(hubs.tcp_port("a"))));
    struct stat info {};
    ASSERT_EQ(stat(hub_clients_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto silent = run_merged("/usr/bin/python3 " + script + " 127.0.0.1 " + std::to_string(hubs.tcp_port("mute")));
    EXPECT_NE(silent.find("\"message\": \"unable to connect\""), std::string::npos) << silent;
    EXPECT_NE(silent.find("\"success\": false"), std::string::npos) << silent;
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
