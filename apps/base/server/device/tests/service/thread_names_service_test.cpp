// The threads of the real service binary are exactly those that docs/architecture.md lists, each
// once under its name, with a hub dialled by name so that the host name look-ups run too.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/hosts_file.hpp"
#include "morvex/testing/hub_emulator.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using nlohmann::json;

// The first column of the rows of the tables under "## Threads": each row names one thread.
std::vector<std::string> documented_threads() {
    std::vector<std::string> names;
    bool inside = false;
    // Each "## " heading switches collection on or off, so only rows under the exact heading "##
    // Threads" count, in every table under it.
    for (const auto& line : read_lines(std::string(MORVEX_SOURCE_DIR) + "/docs/architecture.md")) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == "## Threads";
            continue;
        }
        if (inside && line.rfind("| `", 0) == 0) {
            // The name runs from just after the leading "| `" (three characters) to the next
            // backtick; sorting makes the list comparable with the sorted thread names.
            const auto end = line.find('`', 3);
            names.push_back(line.substr(3, end - 3));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool lumivane_serves(const std::string& serial) {
    std::string body;
    // Any failure of curl leaves body empty, and the parse below, which does not throw, then
    // yields a value that is not an object, so the result is false.
    if (FILE* pipe = popen("curl -s --max-time 5 'http://127.0.0.1:11395/3.8.0/devices/lumivane'", "r")) {
        char buffer[4096];
        for (std::size_t size = 0; (size = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
            body.append(buffer, size);
        }
        pclose(pipe);
    }
    const auto document = json::parse(body, nullptr, false);
    return document.is_object() && document.contains("devices") && document["devices"].contains(serial);
}

TEST(thread_names_service, the_threads_are_those_the_architecture_page_lists) {
    const auto documented = documented_threads();
    // A floor on the count, so a table that could not be read fails here instead of being compared
    // as an empty list.
    ASSERT_GE(documented.size(), 10u);
    // The private hosts file maps hub-a.test to loopback, so the service has to resolve the name
    // to reach the emulated hub.
    ASSERT_TRUE(private_hosts_file());
    const hosts_entries names({"127.0.0.1 hub-a.test"});
    hub_emulator hubs(json{{"hubs",
                            {{{"id", "a"},
                              {"serial", "HUB0001"},
                              {"name", "Hub a"},
                              {"devices",
                               {{{"serial", "DEV0001"},
                                 {"name", "USB-KVN280"},
                                 {"chips", {90, 91, 176, 177}},
                                 {"values", {{26, 0, 400.0}, {26, 0, 400.0}, {1, 0, 22.5}, {4, 0, 41.0}}}}}}}}}}
                          .dump());
    const auto port = hubs.tcp_port("a");
    json config = json(morvex::server::device::config{});
    // With UDP scanning off, the hub can be reached only through the named client entry written
    // below.
    config["service"]["veskonet"]["enable_udp_scan"] = false;
    write_text(default_config_file, config.dump());
    const std::string key = "hub-a.test:" + std::to_string(port);
    write_text("/etc/morvex/morvex-veskonet-clients-config.json",
               json{{"veskonet", {{"clients", {{key, {{"host", "hub-a.test"}, {"port", port}}}}}}}}.dump());

    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    // Once the hub's device is served, the threads that resolve the name and dial the hub have
    // run, so their names are present.
    const bool served =
        morvex::testing::eventually([] { return lumivane_serves("DEV0001"); }, std::chrono::seconds(20));
    // The names are read while the service still runs, before SIGTERM ends its threads.
    auto names_now = service.thread_names();
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
    ASSERT_TRUE(served) << "the hub dialled by name was never served";
    std::sort(names_now.begin(), names_now.end());
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer runs a background thread of its own, named after the process.
    if (const auto extra =
            std::adjacent_find(names_now.begin(), names_now.end(),
                               [](const auto& a, const auto& b) { return a == b && a == "morvex-device-s"; });
        extra != names_now.end()) {
        // Removes one of two adjacent equal names after sorting, so exactly one copy is left to
        // match the page.
        names_now.erase(extra);
    }
#endif
    EXPECT_EQ(names_now, documented);
}

}  // namespace
