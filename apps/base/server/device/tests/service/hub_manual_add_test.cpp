// Adding a hub over WebSocket that the service dials already, through the real service binary:
// a hub of the clients file that has not answered its hello yet.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/hub_emulator.hpp"
#include "morvex/testing/shell_command.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using nlohmann::json;

const std::string manual_add_clients_file = "/etc/morvex/morvex-veskonet-clients-config.json";

// Adds a hub over WebSocket and prints, as JSON lines, the add_veskonet_client reply, then every
// further one until 6.5 s after the sending (past the 5 s an addition may wait for its hub).
const std::string add_and_listen_script = R"(/usr/bin/python3 -c '
import asyncio, json, sys, time, websockets
async def main(host, port):
    ws = None
    for _ in range(100):
        try:
            ws = await websockets.connect("ws://127.0.0.1:11395/3.8.0/ws/exhaustive")
            break
        except OSError:
            await asyncio.sleep(0.05)
    async def next_reply(limit):
        while True:
            message = json.loads(await asyncio.wait_for(ws.recv(), max(limit - time.monotonic(), 0.001)))
            if message.get("command") == "add_veskonet_client":
                return message
    await ws.send(json.dumps({"command": "add_veskonet_client", "payload": {"host": host, "port": port}}))
    sent = time.monotonic()
    try:
        print(json.dumps({"reply": await next_reply(sent + 30)}), flush=True)
    except asyncio.TimeoutError:
        pass
    while True:
        try:
            message = await next_reply(sent + 6.5)
        except asyncio.TimeoutError:
            break
        print(json.dumps({"late": True, "reply": message}), flush=True)
    await ws.close()
asyncio.run(main(sys.argv[1], int(sys.argv[2])))
' )";

json manual_add_devices() {
    const auto response =
        command_output_with_errors("curl -s --max-time 5 'http://127.0.0.1:11395/3.8.0/devices/lumivane'");
    const auto document = json::parse(response, nullptr, false);
    return document.is_discarded() ? json::object() : document["devices"];
}

// The hub's key is in the clients file and its hub holds the hello: the addition is answered
// as a success while the hello is still held, so not by the hub's identification, and not by
// the addition's time-out (which would answer a failure and log it); nothing else follows, not
// even after the 5 s an addition may wait. The hub is served once it answers, and its key stays
// in the file.
TEST(hub_manual_add_service, an_address_of_the_clients_file_is_answered_at_once_and_kept) {
    const json device = {{"serial", "DEV0001"},
                         {"name", "USB-KVN280"},
                         {"chips", {90, 91, 176, 177}},
                         {"values", {{26, 0, 400.0}, {26, 0, 400.0}, {1, 0, 22.5}, {4, 0, 41.0}}}};
    hub_emulator hubs(json{{"hubs",
                            {{{"id", "held"},
                              {"serial", "HUB0001"},
                              {"name", "Hub held"},
                              {"devices", {device}},
                              {"faults", {{"hold_hello", true}}}}}}}
                          .dump());
    const auto port = hubs.tcp_port("held");
    const std::string key = "127.0.0.1:" + std::to_string(port);
    write_text(manual_add_clients_file,
               json{{"veskonet", {{"clients", {{key, {{"host", "127.0.0.1"}, {"port", port}}}}}}}}.dump());
    json config = json(morvex::server::device::config{});
    config["service"]["sim"]["enable"] = false;
    config["service"]["veskonet"]["enable_udp_scan"] = false;
    // Quick retries, so that the hub is served soon after it answers.
    config["service"]["veskonet"]["client_list_interval"] = 200;
    config["service"]["veskonet"]["reconnect_backoff_max"] = 1000;
    configured_service service(config.dump());
    ASSERT_TRUE(service.serving) << service.process->output();
    // The service dials the hub and waits for the hello it holds.
    ASSERT_TRUE(eventually([&] { return !hubs.lines_starting("recv held 00").empty(); }, std::chrono::seconds(20)));

    const auto heard = command_output_with_errors(add_and_listen_script + " 127.0.0.1 " + std::to_string(port));
    std::istringstream lines(heard);
    std::vector<json> replies;
    for (std::string line; std::getline(lines, line);) {
        replies.push_back(json::parse(line, nullptr, false));
    }
    // One reply, a success, and no late one.
    ASSERT_EQ(replies.size(), 1u) << heard;
    EXPECT_EQ(replies[0]["reply"]["success"], true) << heard;
    EXPECT_TRUE(manual_add_devices().empty());

    hubs.command("release held");
    EXPECT_TRUE(eventually([&] { return manual_add_devices().contains("DEV0001"); }, std::chrono::seconds(20)))
        << service.process->output();
    const auto output = service.process->output();
    EXPECT_NE(output.find("veskonet manager: client key(" + key + ") already exists"), std::string::npos);
    EXPECT_EQ(output.find("add_client key(" + key + ") timed out"), std::string::npos);
    const auto persisted = json::parse(read_text(manual_add_clients_file), nullptr, false);
    EXPECT_TRUE(persisted["veskonet"]["clients"].contains(key)) << persisted.dump();
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
