// Networked hubs through the real service binary: emulated hubs on loopback, added through the
// clients file and over WebSocket, served over HTTP and MQTT; hubs that drop, stall, send garbage
// or carry more devices than a list can hold leave the others served.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/hub_emulator.hpp"
#include "morvex/testing/hub_namespace.hpp"
#include "morvex/testing/mosquitto_broker.hpp"
#include "morvex/testing/shell_command.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using nlohmann::json;

const std::string hub_clients_file = "/etc/morvex/morvex-veskonet-clients-config.json";
// How long a hub's devices may take to show unless a case says otherwise.
constexpr std::chrono::seconds hub_wait{20};

json http_get(const std::string& target) {
    const auto body = command_output_with_errors("curl -s --max-time 5 'http://127.0.0.1:11395" + target + "'");
    const auto document = json::parse(body, nullptr, false);
    return document.is_discarded() ? json::object() : document;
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

// The service without simulated devices or discovery, its hub list written beforehand; settings
// holds further "/service/veskonet" members.
struct hub_service : configured_service {
    explicit hub_service(const json& clients, const json& settings = json::object())
        : configured_service(hub_setup(clients, settings)) {}

    // Writes the hub list; the configuration's text.
    static std::string hub_setup(const json& clients, const json& settings) {
        if (!clients.is_null()) {
            write_text(hub_clients_file, json{{"veskonet", {{"clients", clients}}}}.dump());
        }
        json config = json(morvex::server::device::config{});
        config["service"]["sim"]["enable"] = false;
        config["service"]["veskonet"]["enable_udp_scan"] = false;
        config["service"]["veskonet"].update(settings);
        return config.dump();
    }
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
// shows, an unplugged device disappears, and SIGTERM closes the connection and
// exits 0.
TEST(hub_service, a_persisted_hub_is_served_and_follows_its_hub) {
    hub_emulator hubs(json{{"hubs", {hub("a", "HUB0001", {kvn280("DEV0001", 400), kvn280("DEV0002", 500)})}}}.dump());
    const auto port = hubs.tcp_port("a");
    const std::string key = "127.0.0.1:" + std::to_string(port);
    hub_service service(json{{key, {{"host", "127.0.0.1"}, {"port", port}}}});
    ASSERT_TRUE(service.serving) << service.process->output();
    const auto devices_now = [] { return http_get("/3.8.0/devices/lumivane")["devices"]; };
    const auto co2_of = [](json devices) {
        return devices["DEV0001"]["channels"]["co2_filtered"]["value"]["magnitude"];
    };
    // A device is shown from its connection on, with its values once the first data response
    // has come.
    ASSERT_TRUE(eventually(
        [&] {
            const auto devices = devices_now();
            return serials_of(devices) == json({"DEV0001", "DEV0002"}) && co2_of(devices) == json(400.0);
        },
        hub_wait))
        << http_get("/3.8.0/devices/lumivane").dump();
    EXPECT_EQ(devices_now()["DEV0001"]["connections"]["lumivane"]["serial"], "HUB0001");

    hubs.command("set a DEV0001 0 450");
    EXPECT_TRUE(eventually([&] { return co2_of(devices_now()) == json(450.0); }, hub_wait));

    hubs.command("disconnect a DEV0002");
    EXPECT_TRUE(eventually([&] { return serials_of(devices_now()) == json({"DEV0001"}); }, hub_wait));
    EXPECT_EQ(service.stop(), 0);
    hubs.pump();
    EXPECT_FALSE(hubs.lines_starting("closed a").empty());
    // The persisted file is kept as the user wrote it: nothing needed adding.
    const auto persisted = json::parse(read_text(hub_clients_file));
    EXPECT_TRUE(persisted["veskonet"]["clients"].contains(key));
    struct stat info {};
    ASSERT_EQ(stat(hub_clients_file.c_str(), &info), 0);
}

// add_veskonet_client over WebSocket: a hub on loopback is answered once with success, with no
// second answer when the addition's 5 s time-out passes, and written to the clients file (mode
// 0600); a silent address is answered "unable to connect".
TEST(hub_service, add_veskonet_client_answers_once) {
    hub_emulator hubs(json{{"hubs", {hub("a", "HUB0001", {kvn280("DEV0001", 400)}),
                                     hub("mute", "HUB0002", {}, {{"stall", true}})}}}.dump());
    hub_service service(nullptr);
    ASSERT_TRUE(service.serving) << service.process->output();
    const std::string script = std::string(MORVEX_SOURCE_DIR) + "/apps/base/server/device/tests/service/hub_client.py";

    // Listens 6 s after the first answer, past the addition's time-out.
    const auto taken = command_output_with_errors("/usr/bin/python3 " + script + " 127.0.0.1 " +
                                                  std::to_string(hubs.tcp_port("a")) + " 6");
    std::istringstream lines(taken);
    std::vector<json> replies;
    for (std::string line; std::getline(lines, line);) {
        replies.push_back(json::parse(line, nullptr, false));
    }
    ASSERT_EQ(replies.size(), 2u) << taken;
    EXPECT_EQ(replies[0]["success"], true) << taken;
    EXPECT_EQ(replies[1], json({{"marker", true}}));
    EXPECT_TRUE(
        eventually([&] { return http_get("/3.8.0/devices/lumivane")["devices"].contains("DEV0001"); }, hub_wait));
    const auto persisted = json::parse(read_text(hub_clients_file));
    EXPECT_TRUE(persisted["veskonet"]["clients"].contains("127.0.0.1:" + std::to_string(hubs.tcp_port("a"))));
    struct stat info {};
    ASSERT_EQ(stat(hub_clients_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto silent = command_output_with_errors("/usr/bin/python3 " + script + " 127.0.0.1 " +
                                                   std::to_string(hubs.tcp_port("mute")));
    EXPECT_NE(silent.find("\"message\": \"unable to connect\""), std::string::npos) << silent;
    EXPECT_NE(silent.find("\"success\": false"), std::string::npos) << silent;
    EXPECT_EQ(service.stop(), 0);
}

// The service's MQTT clients file with one complete entry, "svc", for a broker on loopback.
void write_mqtt_clients_file(std::uint16_t port) {
    const json entry = {
        {"clean_session", true}, {"host", "127.0.0.1"},
        {"keep_alive", 60},      {"name", "svc"},
        {"password", ""},        {"port", port},
        {"protocol_version", 4}, {"reconnect", {{"enable", true}, {"max_delay", 400}, {"min_delay", 100}}},
        {"ssl", false},          {"username", ""}};
    write_text("/etc/morvex/morvex-mqtt-clients-config.json", json{{"mqtt", {{"clients", {{"svc", entry}}}}}}.dump());
}

json clients_entry(const std::vector<std::uint16_t>& ports) {
    json clients = json::object();
    for (const auto port : ports) {
        clients["127.0.0.1:" + std::to_string(port)] = {{"host", "127.0.0.1"}, {"port", port}};
    }
    return clients;
}

std::size_t count_with_prefix(const json& devices, const std::string& prefix) {
    std::size_t count = 0;
    if (devices.is_object()) {
        for (const auto& [serial, device] : devices.items()) {
            count += serial.rfind(prefix, 0) == 0 ? 1 : 0;
        }
    }
    return count;
}

std::size_t count_mentions(const std::vector<std::string>& messages, const std::string& text) {
    std::size_t count = 0;
    for (const auto& message : messages) {
        count += message.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// Beside a good hub: one that drops its connection while served, one that accepts and never
// answers, one that sends an unknown response code after its hello, one that closes halfway
// through its list, and one with 255 listed devices that announces a 256th. Each is stopped for
// its own fault and dialled again; the good hub is served all along and SIGTERM still exits 0.
TEST(hub_service, faulty_hubs_leave_the_good_one_served) {
    std::vector<json> many;
    for (int i = 0; i < 256; ++i) {
        auto device = kvn280("B" + std::to_string(100000 + i), 400);
        device["attached"] = i < 255;
        many.push_back(device);
    }
    hub_emulator hubs(json{
        {"hubs",
         {hub("a", "HUB0001", {kvn280("DEV0001", 400)}), hub("drop", "HUB0002", {kvn280("DRP0001", 400)}),
          hub("mute", "HUB0003", {kvn280("MUT0001", 400)}, {{"stall", true}}),
          hub("junk", "HUB0004", {kvn280("JNK0001", 400)}, {{"unknown_code", 200}}),
          hub("half", "HUB0005", {kvn280("HLF0001", 400)}, {{"truncate_list", true}}), hub("big", "HUB0006", many)}}}
                          .dump());
    std::vector<std::uint16_t> ports;
    for (const char* id : {"a", "drop", "mute", "junk", "half", "big"}) {
        ports.push_back(hubs.tcp_port(id));
    }
    const auto key_of = [&](const char* id) { return "127.0.0.1:" + std::to_string(hubs.tcp_port(id)); };
    // A slower data period keeps 256 devices from filling a loaded test machine.
    hub_service service(clients_entry(ports), {{"data_interval", 200}});
    ASSERT_TRUE(service.serving) << service.process->output();
    const auto devices_now = [] { return http_get("/3.8.0/devices/lumivane")["devices"]; };
    ASSERT_TRUE(eventually(
        [&] {
            const auto devices = devices_now();
            return devices.contains("DEV0001") && devices.contains("DRP0001") && count_with_prefix(devices, "B") == 255;
        },
        std::chrono::seconds(40)))
        << serials_of(devices_now()).dump();
    const auto served = devices_now();
    for (const char* serial : {"MUT0001", "JNK0001", "HLF0001", "B100255"}) {
        EXPECT_FALSE(served.contains(serial)) << serial;
    }

    // The console output is read, since it is written line by line. The gaps below are seen
    // through the log: a quick redial can close them between two HTTP reads.
    const auto mentioned = [&service](const std::string& text, std::size_t times) {
        return eventually(
            [&] {
                std::istringstream output(service.process->output());
                std::vector<std::string> lines;
                for (std::string line; std::getline(output, line);) {
                    lines.push_back(line);
                }
                return count_mentions(lines, text) >= times;
            },
            std::chrono::seconds(30));
    };

    // A served hub that drops: its client ends, the address is dialled again, its device is back.
    hubs.command("drop drop");
    EXPECT_TRUE(mentioned("veskonet client(" + key_of("drop") + "): disconnected", 1));
    EXPECT_TRUE(mentioned("veskonet client(" + key_of("drop") + "): started", 2));
    EXPECT_TRUE(eventually([&] { return devices_now().contains("DRP0001"); }, hub_wait));
    // A 256th device is more than the connection keeps: that hub is stopped and dialled again.
    hubs.command("connect big B100255");
    EXPECT_TRUE(mentioned("tcp client(" + key_of("big") + "): protocol error: more than 255 devices", 1));
    EXPECT_TRUE(mentioned("veskonet client(" + key_of("big") + "): started", 2));
    EXPECT_TRUE(eventually([&] { return count_with_prefix(devices_now(), "B") == 255; }, std::chrono::seconds(40)));

    // Each fault is logged as its own, and each faulty address is dialled again after its stop
    // (the silent one at its first pong deadline, which comes before its hello deadline).
    EXPECT_TRUE(mentioned("veskonet client(" + key_of("mute") + "): pong timeout (500ms) reached - stopping", 1));
    EXPECT_TRUE(mentioned("tcp client(" + key_of("junk") + "): unknown header code: 200", 1));
    EXPECT_TRUE(mentioned("tcp client(" + key_of("half") + "): error: End of file", 1));
    EXPECT_TRUE(mentioned("tcp client(" + key_of("big") + "): protocol error: more than 255 devices", 1));
    EXPECT_TRUE(mentioned("veskonet client(" + key_of("drop") + "): disconnected", 1));
    for (const char* id : {"mute", "junk", "half"}) {
        EXPECT_TRUE(mentioned("veskonet client(" + key_of(id) + "): started", 2)) << id;
    }

    // The good hub still follows its values.
    hubs.command("set a DEV0001 0 470");
    EXPECT_TRUE(eventually(
        [&] { return devices_now()["DEV0001"]["channels"]["co2_filtered"]["value"]["magnitude"] == json(470.0); },
        hub_wait));
    EXPECT_EQ(service.stop(), 0);
}

// A real mosquitto broker hears a hub's devices come, their values, and their going when they
// are unplugged from the hub.
TEST(hub_service, a_broker_hears_hub_devices_come_and_go) {
    mosquitto_broker broker;
    mosquitto_subscriber::options watch;
    watch.port = broker.plain_port();
    watch.filters = {"svc/#"};
    mosquitto_subscriber subscriber(broker, watch);
    write_mqtt_clients_file(broker.plain_port());
    hub_emulator hubs(json{{"hubs", {hub("a", "HUB0001", {kvn280("DEV0001", 400), kvn280("DEV0002", 500)})}}}.dump());
    hub_service service(clients_entry({hubs.tcp_port("a")}));
    ASSERT_TRUE(service.serving) << service.process->output();
    ASSERT_TRUE(subscriber.wait_for_topic("svc/events/DEV0001", 1, std::chrono::seconds(20)));
    ASSERT_TRUE(subscriber.wait_for_topic("svc/values/DEV0002", 5, std::chrono::seconds(20)));
    const auto event = json::parse(subscriber.messages_on("svc/events/DEV0001").front().payload, nullptr, false);
    EXPECT_EQ(event["event"], "device connected") << event.dump();

    hubs.command("set a DEV0002 0 555");
    EXPECT_TRUE(eventually(
        [&] {
            const auto values = subscriber.messages_on("svc/values/DEV0002");
            return !values.empty() && values.back().payload.find("555") != std::string::npos;
        },
        hub_wait));

    hubs.command("disconnect a DEV0002");
    const auto last_event = [&] {
        const auto events = subscriber.messages_on("svc/events/DEV0002");
        return events.empty() ? json() : json::parse(events.back().payload, nullptr, false)["event"];
    };
    EXPECT_TRUE(eventually([&] { return last_event() == "device disconnected"; }, hub_wait)) << last_event();
    EXPECT_EQ(service.stop(), 0);
}

// Discovery on: the service broadcasts on the veth link, the two hubs of the other namespace
// answer, and their devices reach HTTP, WebSocket and MQTT; both addresses are persisted.
TEST(hub_service, discovery_finds_two_hubs_across_a_veth_pair) {
    hub_namespace hubs_net;
    if (!hubs_net.ready()) {
        GTEST_SKIP() << "no second network namespace with a veth pair can be made here (needs CAP_NET_ADMIN)";
    }
    mosquitto_broker broker;
    mosquitto_subscriber::options watch;
    watch.port = broker.plain_port();
    watch.filters = {"svc/#"};
    mosquitto_subscriber subscriber(broker, watch);
    write_mqtt_clients_file(broker.plain_port());
    json a = hub("a", "HUB000A", {kvn280("DVA0001", 400)});
    a["listen"] = "10.77.0.2";
    a["udp_address"] = "10.77.0.2";
    a["port"] = 10395;
    json b = hub("b", "HUB000B", {kvn280("DVB0001", 500)});
    b["listen"] = "10.77.0.3";
    b["udp_address"] = "10.77.0.3";
    b["port"] = 10395;
    hub_emulator hubs(json{{"hubs", {a, b}}, {"udp", {{"port", 10395}}}}.dump(), hubs_net.enter());

    json config = json(morvex::server::device::config{});
    config["service"]["sim"]["enable"] = false;
    config["service"]["veskonet"]["enable_udp_scan"] = true;
    write_text(default_config_file, config.dump());
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    const auto devices_now = [] { return http_get("/3.8.0/devices/lumivane")["devices"]; };
    ASSERT_TRUE(eventually(
        [&] {
            return serials_of(devices_now()) == json({"DVA0001", "DVB0001"});
        },
        hub_wait))
        << serials_of(devices_now()).dump();
    EXPECT_EQ(devices_now()["DVA0001"]["connections"]["lumivane"]["host"], "10.77.0.2");
    EXPECT_EQ(devices_now()["DVB0001"]["connections"]["lumivane"]["host"], "10.77.0.3");
    EXPECT_FALSE(hubs.lines_starting("probe 10.77.0.1 ").empty());

    const auto heard = command_output_with_errors(R"(/usr/bin/python3 -c '
import asyncio, json, websockets
async def main():
    ws = await websockets.connect("ws://127.0.0.1:11395/3.8.0/ws/exhaustive")
    seen = set()
    while not {"DVA0001", "DVB0001"} <= seen:
        message = json.loads(await asyncio.wait_for(ws.recv(), 10))
        if message.get("serial"):
            seen.add(message["serial"])
            print(message.get("type"), message["serial"], flush=True)
    await ws.close()
asyncio.run(main())
')");
    EXPECT_NE(heard.find(" DVA0001"), std::string::npos) << heard;
    EXPECT_NE(heard.find(" DVB0001"), std::string::npos) << heard;
    EXPECT_TRUE(subscriber.wait_for_topic("svc/values/DVA0001", 1, std::chrono::seconds(15)));
    EXPECT_TRUE(subscriber.wait_for_topic("svc/values/DVB0001", 1, std::chrono::seconds(15)));

    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit().value_or(-1), 0);
    const auto persisted = json::parse(read_text(hub_clients_file), nullptr, false);
    EXPECT_TRUE(persisted["veskonet"]["clients"].contains("10.77.0.2:10395")) << persisted.dump();
    EXPECT_TRUE(persisted["veskonet"]["clients"].contains("10.77.0.3:10395")) << persisted.dump();
}

}  // namespace
