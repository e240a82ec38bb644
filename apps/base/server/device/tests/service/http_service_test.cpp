// The HTTP interface of the real service binary on its defaults (no configuration file, the two
// simulated devices), through curl and python's http.client, each test in its own private view.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "morvex/common/string/strings.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/shell_command.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using morvex::common::ends_with;
using morvex::common::starts_with;
using nlohmann::json;

// The port the service listens on by default; in_use_reason, the ss expectation and the log texts
// below also spell out 11395, so a change must reach them as well.
constexpr int default_port = 11395;

// One parsed `curl -i` reply; when no blank line ends a head, complete stays false and every other
// field stays empty.
struct reply {
    // The first head line without its CRLF, e.g. "HTTP/1.1 200 OK"; when several heads arrive,
    // only the first one is parsed.
    std::string status_line;
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;
    bool complete = false;
};

// One request with curl; curl_arguments come before the URL.
reply curl(const std::string& target, const std::string& curl_arguments = "") {
    // -s silences progress output, -i puts the head into the output, and --max-time 10 bounds a
    // hung request; the target sits inside single quotes, so it must not contain one.
    const std::string raw = command_output("curl -s -i --max-time 10 " + curl_arguments +
                                           " 'http://127.0.0.1:" + std::to_string(default_port) + target + "'");
    reply result;
    // The head ends at the first empty line; for a HEAD reply the output ends right there, so body
    // becomes "".
    const auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        return result;
    }
    result.complete = true;
    // Skips the CRLFCRLF; e.g. "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" gives head_end
    // 34 and body "hello".
    result.body = raw.substr(head_end + 4);
    std::size_t start = 0;
    // Walks the CRLF-separated head lines; end is clamped to head_end so no line reaches past the
    // head.
    while (start < head_end) {
        auto end = raw.find("\r\n", start);
        if (end == std::string::npos || end > head_end) {
            end = head_end;
        }
        const std::string line = raw.substr(start, end - start);
        if (start == 0) {
            result.status_line = line;
        } else if (const auto colon = line.find(": "); colon != std::string::npos) {
            result.headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
        // After the last line, start becomes head_end + 2, which ends the loop.
        start = end + 2;
    }
    return result;
}

// A new file in /tmp holding text; the caller removes it.
std::string temp_file_with(const std::string& text) {
    // mkstemp rewrites the XXXXXX in place, so the name must be a writable array.
    char name[] = "/tmp/morvex-http-service-XXXXXX";
    // The descriptor is only needed to create the file; it is closed at once and write_text
    // reopens the file by name.
    const int fd = ::mkstemp(name);
    if (fd >= 0) {
        ::close(fd);
    }
    write_text(name, text);
    return name;
}

// Runs a python3 program; PORT is set in its environment.
std::string python(const std::string& program) {
    // The program goes into a file instead of onto the command line, so its quotes and newlines
    // never meet the shell.
    const auto name = temp_file_with(program);
    const auto output =
        command_output_with_errors("PORT=" + std::to_string(default_port) + " /usr/bin/python3 " + name);
    std::remove(name.c_str());
    return output;
}

// Exceptions are off: a body that is not JSON yields a discarded value, so checks such as is_array
// fail instead of throwing out of the test.
json body_json(const reply& r) { return json::parse(r.body, nullptr, false); }

// The service on its defaults, answering, with both simulated devices in the vault.
class http_service : public ::testing::Test {
protected:
    // Waits until the service answers, then until the measurements list holds two entries, so no
    // test races the first polls of the simulated devices.
    void SetUp() override {
        ASSERT_TRUE(service.wait_until_serving()) << service.output();
        ASSERT_TRUE(eventually([] {
            const auto measurements = body_json(curl("/3.8.0/devices/usb/measurements"));
            return measurements.is_array() && measurements.size() == 2;
        })) << service.output();
    }

    // The service must leave with code 0 on SIGTERM; a hang or crash shows up here.
    void TearDown() override {
        service.send(SIGTERM);
        EXPECT_EQ(service.wait_for_exit(), 0);
    }

    // Constructed before SetUp runs, and construction starts the binary, as the port tests below
    // rely on too.
    service_process service;
};

// The compact reply must match byte for byte, with Content-Length equal to its byte count.
TEST_F(http_service, service_information_is_byte_exact_and_pretty_on_request) {
    const std::string expected =
        R"({"service_name":"morvex-device-service","status":"ok","version":{"major":3,"minor":8,"patch":0,"tag":"v3.8.0-r7","tweak":0}})";
    const auto compact = curl("/morvex-service-info");
    EXPECT_EQ(compact.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(compact.headers.at("Content-Type"), "application/json");
    EXPECT_EQ(compact.headers.at("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(compact.body, expected);
    // json::parse then dump(4) builds the four-space pretty form of the same text; "TRUE" counts
    // as true, so the value is matched without regard to case.
    EXPECT_EQ(curl("/morvex-service-info?pretty=TRUE").body, json::parse(expected).dump(4));
    // "1" is not taken as true, so the body stays compact.
    EXPECT_EQ(curl("/morvex-service-info?pretty=1").body, expected);

    // -I sends HEAD: the reply announces the length the GET body would have, but carries no body.
    const auto head = curl("/morvex-service-info", "-I");
    EXPECT_EQ(head.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.headers.at("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(head.body, "");
}

// Each row names one refusal: no route gives 404, a wrong method 501, a Host that is not local or
// a foreign Origin 403, while a localhost Origin with a port passes.
TEST_F(http_service, errors_come_as_json_with_their_reason_phrases) {
    struct error_case {
        std::string name;
        std::string target;
        std::string curl_arguments;
        std::string status_line;
        std::string body;
    };
    const std::vector<error_case> cases = {
        {"GET without a route", "/3.8.0/devices", "", "HTTP/1.1 404 Not Found", R"({"error":"Not Found"})"},
        {"no file is served", "/index.html", "", "HTTP/1.1 404 Not Found", R"({"error":"Not Found"})"},
        {"pretty error", "/nothing?pretty=true", "", "HTTP/1.1 404 Not Found", "{\n    \"error\": \"Not Found\"\n}"},
        {"POST to a GET route", "/3.8.0/devices/usb", "-X POST -d {}", "HTTP/1.1 501 Not Implemented",
         R"({"error":"Not Implemented"})"},
        {"POST to the service information", "/morvex-service-info", "-X POST -d {}", "HTTP/1.1 501 Not Implemented",
         R"({"error":"Not Implemented"})"},
        {"another host", "/morvex-service-info", "-H 'Host: attacker.example'", "HTTP/1.1 403 Forbidden",
         R"({"error":"Forbidden"})"},
        {"a foreign page", "/3.8.0/devices/usb", "-H 'Origin: http://attacker.example'", "HTTP/1.1 403 Forbidden",
         R"({"error":"Forbidden"})"},
        {"a local page", "/morvex-service-info", "-H 'Origin: http://localhost:8080'", "HTTP/1.1 200 OK", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Not const, because headers[] below inserts an empty value for a missing header and so
        // fails the comparison instead of throwing.
        auto r = curl(c.target, c.curl_arguments);
        EXPECT_EQ(r.status_line, c.status_line);
        EXPECT_EQ(r.headers["Content-Type"], "application/json");
        // An empty expected body means the body is not compared, as for the local page row.
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body);
            EXPECT_EQ(r.headers["Content-Length"], std::to_string(c.body.size()));
        }
    }
}

// Reads the device listing once and checks both devices against the expected product names.
TEST_F(http_service, usb_devices_lists_both_simulated_devices_with_their_products) {
    const auto reply = body_json(curl("/3.8.0/devices/usb"));
    ASSERT_TRUE(reply.is_object());
    std::vector<std::string> keys;
    // items() runs in sorted key order, so the check below demands exactly these two keys.
    for (const auto& [key, value] : reply.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"devices", "products"}));
    const std::map<std::string, std::string> models{{"SIM0001", "VCP-GOS360"}, {"SIM0002", "VCP-WYL520"}};
    ASSERT_EQ(reply["devices"].size(), 2u);
    for (const auto& [serial, model] : models) {
        SCOPED_TRACE(serial);
        const auto& device = reply["devices"][serial];
        EXPECT_EQ(device["/info/serial"_json_pointer], serial);
        // value() yields "" when model is absent; rfind(model, 0) == 0 only holds when the key
        // starts with the model, e.g. "VCP-GOS360" for SIM0001.
        const auto product_key = device.value("model", "");
        EXPECT_EQ(product_key.rfind(model, 0), 0u) << product_key;
        // The model of each device must name an entry of products.
        ASSERT_TRUE(reply["products"].contains(product_key)) << reply["products"].dump();
        EXPECT_TRUE(device["channels"].is_object());
    }
    // Two products, one per device, so neither device shares or lacks a product.
    EXPECT_EQ(reply["products"].size(), 2u);
}

TEST_F(http_service, polled_measurements_move_within_their_ranges_with_advancing_timestamps) {
    // Keys are "serial/channel"; only these channels get a bounds check, and the others only need
    // a magnitude and a string unit.
    const std::map<std::string, std::pair<double, double>> ranges{
        {"SIM0001/temperature", {15, 30}},
        {"SIM0002/atmospheric_pressure", {98000, 103000}},
        {"SIM0002/temperature", {18, 26}},
        {"SIM0002/relative_humidity", {30, 60}},
    };
    std::map<std::string, std::vector<json>> seen;  // distinct entries per serial, in order
    // Polls the list until each serial has at least four distinct samples, keeping an entry only
    // when its timestamp differs from the last one kept for that serial.
    const bool enough = eventually([&] {
        const auto list = body_json(curl("/3.8.0/devices/usb/measurements"));
        // Returning true stops the polling at once with a recorded failure, instead of waiting out
        // the whole timeout on a broken reply.
        if (!list.is_array() || list.size() != 2) {
            ADD_FAILURE() << list.dump();
            return true;
        }
        // The list is ordered by serial, SIM0001 first.
        EXPECT_EQ(list[0]["serial"], "SIM0001");
        EXPECT_EQ(list[1]["serial"], "SIM0002");
        for (const auto& entry : list) {
            auto& entries = seen[entry["serial"]];
            if (entries.empty() || entries.back()["timestamp"] != entry["timestamp"]) {
                entries.push_back(entry);
            }
        }
        // Four samples give at least three timestamp steps to compare below.
        return seen["SIM0001"].size() >= 4 && seen["SIM0002"].size() >= 4;
    });
    ASSERT_TRUE(enough);
    for (const auto& [serial, entries] : seen) {
        SCOPED_TRACE(serial);
        std::map<std::string, std::set<double>> magnitudes;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            if (i > 0) {
                // One fixed-width UTC form: text order is time order.
                EXPECT_GT(entry["timestamp"].get<std::string>(), entries[i - 1]["timestamp"].get<std::string>());
            }
            for (const auto& [key, value] : entry["values"].items()) {
                ASSERT_TRUE(value.contains("magnitude")) << key << ": " << value.dump();
                EXPECT_TRUE(value["unit"].is_string()) << key;
                magnitudes[key].insert(value["magnitude"].get<double>());
                const auto range = ranges.find(serial + "/" + key);
                if (range != ranges.end()) {
                    EXPECT_GE(value["magnitude"].get<double>(), range->second.first) << key;
                    EXPECT_LE(value["magnitude"].get<double>(), range->second.second) << key;
                }
            }
        }
        // Over four or more samples, the temperature must take at least two distinct values.
        EXPECT_GT(magnitudes["temperature"].size(), 1u) << "the temperature never moved";
    }
    // SIM0002 reports seven values, more than the four bounded above; altitude, used in the next
    // test, is one of the others.
    EXPECT_EQ(seen["SIM0002"].front()["values"].size(), 7u);

    // The single-measurement route serves the same entry shape, and nothing for an unknown serial.
    const auto one = body_json(curl("/3.8.0/devices/usb/SIM0002/measurement"));
    EXPECT_EQ(one["serial"], "SIM0002");
    EXPECT_EQ(one["values"].size(), 7u);
    // %20 reaches the lookup decoded, so the message shows "SIM 9".
    const auto unknown = curl("/3.8.0/devices/usb/SIM%209/measurement");
    EXPECT_EQ(unknown.status_line, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(unknown.body, R"json({"message":"unable to find serial(SIM 9)"})json");
    // A double slash leaves the serial segment empty, and it is answered with its own message; the
    // status is not checked here.
    EXPECT_EQ(curl("/3.8.0/devices/usb//measurement").body, R"({"message":"empty serial provided"})");
}

TEST_F(http_service, the_sea_level_pressure_of_3_8_0_raises_and_lowers_the_altitude) {
    // Three requests on one kept-alive connection, repeated until all three saw the same sample.
    const auto output = python(R"py(
import http.client, json, os
conn = http.client.HTTPConnection("127.0.0.1", int(os.environ["PORT"]), timeout=5)
def get(target):
    conn.request("GET", target)
    reply = conn.getresponse()
    return json.loads(reply.read())
for attempt in range(50):
    base = get("/3.8.0/devices/usb/SIM0002/measurement")
    high = get("/3.8.0/devices/usb/SIM0002/measurement?sea_level_pressure=104325")
    low = get("/3.8.0/devices/usb/SIM0002/measurement?sea_level_pressure=98325")
    same = get("/3.8.0/devices/usb/SIM0002/measurement?sea_level_pressure=101325.5")
    old = get("/3.7.0/devices/usb/SIM0002/measurement?sea_level_pressure=104325")
    devices = get("/3.8.0/devices/usb?sea_level_pressure=104325")
    entries = [base, high, low, same, old]
    stamps = set(e["timestamp"] for e in entries)
    stamps.add(devices["devices"]["SIM0002"]["channels"]["altitude"]["value"]["timestamp"])
    if len(stamps) == 1:
        a = [e["values"]["altitude"] for e in entries]
        d = devices["devices"]["SIM0002"]["channels"]["altitude"]["value"]
        print("units", " ".join(x["unit"] for x in a), d["unit"])
        print("high", a[1]["magnitude"] > a[0]["magnitude"], d["magnitude"] == a[1]["magnitude"])
        print("low", a[2]["magnitude"] < a[0]["magnitude"])
        print("same", a[3] == a[0], a[4] == a[0])
        print("others", all(e["values"]["temperature"] == base["values"]["temperature"] for e in entries))
        break
else:
    print("no common sample")
)py");
    // Units are metres on all six readings; a higher sea-level pressure raises the altitude and
    // the device listing applies it too; a lower one lowers it; 101325.5 matches no parameter;
    // 3.7.0 ignores it; temperature stays unchanged; after 50 attempts without a common timestamp,
    // "no common sample" fails the comparison.
    EXPECT_EQ(output, "units m m m m m m\nhigh True True\nlow True\nsame True True\nothers True\n");
}

TEST_F(http_service, every_interface_version_answers_as_its_route_table_says) {
    const std::string not_routed = R"({"error":"Not Found"})";
    const std::string no_hub_devices = R"({"devices":{},"products":{}})";
    const std::string not_a_hub_device = R"json({"message":"unable to find serial(SIM0001)"})json";
    // Predicates for replies whose bodies vary between polls, used when the row's body is empty.
    const auto usb_devices = [](const json& body) { return body["devices"].size() == 2 && body["products"].size() == 2; };
    const auto usb_measurements = [](const json& body) { return body.is_array() && body.size() == 2; };
    // Matches any reply whose serial field is "SIM0001"; the other fields of a measurement change
    // between polls.
    const auto usb_measurement = [](const json& body) { return body["serial"] == "SIM0001"; };
    struct version_case {
        std::string target;
        int status;
        std::string body;                       // exact, when not empty
        std::function<bool(const json&)> holds;  // otherwise
    };
    const std::vector<version_case> cases = {
        {"/3.5.0/devices/usb", 200, "", usb_devices},
        {"/3.5.0/devices/usb/measurements", 404, not_routed, {}},
        {"/3.5.0/devices/usb/SIM0001/measurement", 404, not_routed, {}},
        {"/3.5.0/devices/lumivane", 404, not_routed, {}},
        {"/3.6.0/devices/usb", 200, "", usb_devices},
        {"/3.6.0/devices/usb/measurements", 200, "", usb_measurements},
        {"/3.6.0/devices/usb/SIM0001/measurement", 200, "", usb_measurement},
        {"/3.6.0/devices/lumivane", 404, not_routed, {}},
        {"/3.6.0/devices/lumivane/measurements", 404, not_routed, {}},
        {"/3.6.0/devices/lumivane/SIM0001/measurement", 404, not_routed, {}},
        {"/3.7.0/devices/usb", 200, "", usb_devices},
        {"/3.7.0/devices/usb/measurements", 200, "", usb_measurements},
        {"/3.7.0/devices/usb/SIM0001/measurement", 200, "", usb_measurement},
        {"/3.7.0/devices/lumivane", 200, no_hub_devices, {}},
        {"/3.7.0/devices/lumivane/measurements", 200, "[]", {}},
        {"/3.7.0/devices/lumivane/SIM0001/measurement", 404, not_a_hub_device, {}},
        {"/3.8.0/devices/usb", 200, "", usb_devices},
        {"/3.8.0/devices/usb/measurements", 200, "", usb_measurements},
        {"/3.8.0/devices/usb/SIM0001/measurement", 200, "", usb_measurement},
        {"/3.8.0/devices/lumivane", 200, no_hub_devices, {}},
        {"/3.8.0/devices/lumivane/measurements", 200, "[]", {}},
        {"/3.8.0/devices/lumivane/SIM0001/measurement", 404, not_a_hub_device, {}},
        {"/3.9.0/devices/usb", 404, not_routed, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto r = curl(c.target);
        ASSERT_TRUE(r.complete);
        // "HTTP/1.1 " plus three digits is 12 characters, so only the status code is compared, not
        // the reason phrase.
        EXPECT_EQ(r.status_line.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status));
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body);
        } else {
            // Each row with an empty body carries a predicate; an empty std::function here would
            // throw.
            EXPECT_TRUE(c.holds(body_json(r))) << r.body;
        }
    }
    // The versions that have them serve the same devices; 3.7.0 and 3.8.0 the same products.
    const auto v35 = body_json(curl("/3.5.0/devices/usb"));
    // Only products are compared, between 3.5.0 and 3.8.0; device entries hold sampled values that
    // change between calls.
    const auto v38 = body_json(curl("/3.8.0/devices/usb"));
    EXPECT_EQ(v35["products"], v38["products"]);
}

TEST_F(http_service, listens_on_the_loopback_address_only) {
    // -l lists listeners, -t TCP only, -n numeric addresses, -H drops the header line; the filter
    // keeps source port 11395.
    const auto listeners = command_output("ss -ltnH 'sport = :" + std::to_string(default_port) + "'");
    // One listening socket, and its local address (the fourth column) is the loopback one.
    std::istringstream lines(listeners);
    std::vector<std::string> local_addresses;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string state, received, sent, local;
        // The columns are State, Recv-Q, Send-Q and Local Address:Port.
        columns >> state >> received >> sent >> local;
        local_addresses.push_back(local);
    }
    EXPECT_EQ(local_addresses, std::vector<std::string>{"127.0.0.1:11395"}) << listeners;
}

// Sends each request's bytes on a connection of its own and prints what came back, then "<closed>"
// when the service closed the connection or "<open>" when it kept it past half a second of
// silence after its reply; one reply per line, JSON encoded. Requests come as a JSON list on standard input.
const char* raw_exchange_program = R"(
import json, os, socket, sys, time
port = int(os.environ["PORT"])
for request in json.load(sys.stdin):
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(0.5)
    s.sendall(request.encode("latin-1"))
    received, state, end = b"", "<open>", time.time() + 5
    while time.time() < end:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            if received:
                break  # the reply came and nothing followed it
            continue
        except ConnectionResetError:
            state = "<closed>"
            break
        if not chunk:
            state = "<closed>"
            break
        received += chunk
    s.close()
    print(json.dumps(received.decode("latin-1") + state))
)";

// The requests travel as a JSON list in a temp file fed to the program on stdin; each output line
// is a JSON string decoded back into one exchange.
std::vector<std::string> raw_exchanges(const std::vector<std::string>& requests) {
    const auto name = temp_file_with(json(requests).dump());
    const auto program = temp_file_with(raw_exchange_program);
    const auto output =
        command_output("PORT=" + std::to_string(default_port) + " /usr/bin/python3 " + program + " < " + name);
    std::remove(name.c_str());
    std::remove(program.c_str());
    std::vector<std::string> replies;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto reply = json::parse(line, nullptr, false);
        // A line that is not a JSON string is kept as it came, so an error line shows up in the
        // count and the messages.
        replies.push_back(reply.is_string() ? reply.get<std::string>() : line);
    }
    return replies;
}

TEST_F(http_service, keeps_connections_alive_answers_pipelined_requests_in_order_and_closes_when_asked) {
    const auto output = python(R"(
import http.client, os
conn = http.client.HTTPConnection("127.0.0.1", int(os.environ["PORT"]), timeout=5)
sockets = set()
for method, target in [("GET", "/morvex-service-info"), ("GET", "/nothing"), ("HEAD", "/3.8.0/devices/usb"),
                       ("DELETE", "/3.8.0/devices/usb"), ("GET", "/3.8.0/devices/usb/SIM0001/measurement")]:
    conn.request(method, target)
    reply = conn.getresponse()
    body = reply.read()
    sockets.add(id(conn.sock))
    print(method, reply.status, reply.reason, reply.getheader("Content-Type"),
          reply.getheader("Content-Length") == str(len(body)) or method == "HEAD", len(body) > 0)
print("connections", len(sockets))
)");
    // Five requests on one HTTPConnection, and one socket id, so no reconnect happened; HEAD has
    // no body and its length check is waived; DELETE gets 501 with a JSON body.
    EXPECT_EQ(output, "GET 200 OK application/json True True\n"
                      "GET 404 Not Found application/json True True\n"
                      "HEAD 200 OK application/json True False\n"
                      "DELETE 501 Not Implemented application/json True True\n"
                      "GET 200 OK application/json True True\n"
                      "connections 1\n");

    // Five exchanges: three pipelined requests in one write, then HTTP/1.0 plain, HTTP/1.0
    // keep-alive, HTTP/1.1 close, and a HEAD to a missing route.
    const auto replies = raw_exchanges({
        "GET /3.8.0/devices/usb/SIM0001/measurement HTTP/1.1\r\nHost: localhost\r\n\r\n"
        "GET /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n"
        "GET /3.8.0/devices/usb/SIM0002/measurement HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
        "GET /morvex-service-info HTTP/1.0\r\n\r\n",
        "GET /morvex-service-info HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
        "GET /morvex-service-info HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
        "HEAD /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n",
    });
    ASSERT_EQ(replies.size(), 5u);
    const auto& pipelined = replies[0];
    // In-order answers show as SIM0001, then the 404, then SIM0002 in the one stream; the last
    // request asked for close, so the stream ends closed.
    const auto first = pipelined.find("SIM0001");
    const auto missing = pipelined.find("404 Not Found");
    const auto last = pipelined.find("SIM0002");
    ASSERT_NE(first, std::string::npos) << pipelined;
    ASSERT_NE(missing, std::string::npos) << pipelined;
    ASSERT_NE(last, std::string::npos) << pipelined;
    EXPECT_LT(first, missing);
    EXPECT_LT(missing, last);
    EXPECT_TRUE(ends_with(pipelined, "<closed>"));
    // An HTTP/1.0 request without a Connection header gets an HTTP/1.1 reply that says close, and
    // the connection is closed.
    EXPECT_TRUE(starts_with(replies[1], "HTTP/1.1 200 OK\r\n")) << replies[1];
    EXPECT_NE(replies[1].find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(ends_with(replies[1], "<closed>"));
    // HTTP/1.0 with keep-alive is echoed and outlives the half-second wait.
    EXPECT_NE(replies[2].find("Connection: keep-alive\r\n"), std::string::npos) << replies[2];
    EXPECT_TRUE(ends_with(replies[2], "<open>"));
    // The JSON body ends with "}" right before the close.
    EXPECT_TRUE(ends_with(replies[3], "}<closed>")) << replies[3];
    // A HEAD to a missing route gets only a head, ending in a blank line, and the connection stays
    // open.
    EXPECT_TRUE(ends_with(replies[4], "\r\n\r\n<open>")) << replies[4];
}

TEST_F(http_service, reads_request_bodies_sent_after_100_continue_or_in_chunks) {
    // The trailing spaces keep the body valid JSON while adding 5000 bytes.
    const std::string body = R"({"mqtt":{"clients":["nobody"]}})" + std::string(5000, ' ');
    const auto name = temp_file_with(body);
    const std::string url = "'http://127.0.0.1:" + std::to_string(default_port) + "/3.8.0/remove_mqtt_client'";
    // -i prints the interim 100 Continue head before the final one, which is what the check below
    // matches.
    const auto expect =
        command_output("curl -s -i --max-time 10 -H 'Expect: 100-continue' --data-binary @" + name + " " + url);
    const auto chunked =
        command_output("curl -s -i --max-time 10 -H 'Transfer-Encoding: chunked' --data-binary @" + name + " " + url);
    std::remove(name.c_str());
    EXPECT_TRUE(starts_with(expect, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << expect;
    // With Transfer-Encoding forced, curl sends the file as chunks.
    EXPECT_TRUE(starts_with(chunked, "HTTP/1.1 200 OK\r\n")) << chunked;
}

TEST_F(http_service, refuses_oversized_or_malformed_input_with_an_error_reply_and_a_close) {
    struct limit_case {
        std::string name;
        std::string request;
        std::string status_line;
    };
    // The filler alone is 16384 bytes, so the head passes 16 KiB whatever else it holds.
    const std::string filler_head = "GET /morvex-service-info HTTP/1.1\r\nX-Fill: " + std::string(16 * 1024, 'f') +
                                    "\r\n\r\n";
    const std::vector<limit_case> cases = {
        {"head over 16 KiB", filler_head, "HTTP/1.1 431 Request Header Fields Too Large"},
        {"body over 1 MiB", "POST /3.8.0/add_mqtt_clients HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n{",
         "HTTP/1.1 413 Payload Too Large"},
        {"no request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"bad chunk size", "POST /3.8.0/add_mqtt_clients HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "HTTP/1.1 400 Bad Request"},
    };
    std::vector<std::string> requests;
    for (const auto& c : cases) {
        requests.push_back(c.request);
    }
    const auto replies = raw_exchanges(requests);
    ASSERT_EQ(replies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& r = replies[i];
        // "HTTP/1.1 431 " is 13 characters, leaving the reason, e.g. "Request Header Fields Too
        // Large", which must also be the JSON error.
        const std::string reason = cases[i].status_line.substr(13);
        EXPECT_TRUE(starts_with(r, cases[i].status_line + "\r\n")) << r;
        EXPECT_NE(r.find("Content-Type: application/json\r\n"), std::string::npos) << r;
        EXPECT_NE(r.find("Connection: close\r\n"), std::string::npos) << r;
        EXPECT_TRUE(ends_with(r, "{\"error\":\"" + reason + "\"}<closed>")) << r;
    }
}

// Built from strerror, so the expected text follows the platform's wording for EADDRINUSE.
const std::string in_use_reason =
    "http server cannot listen on 127.0.0.1:11395: " + std::string(std::strerror(EADDRINUSE)) +
    " (another instance of the service or another program holds the port)";

TEST(http_service_port, a_port_in_use_makes_the_service_exit_with_one) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    // Connections of earlier tests may still wait out their close on this port; a listener still
    // holds the port against the service.
    const int reuse = 1;
    ASSERT_EQ(::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(default_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Listening, not only binding, so the port is held the way another server would hold it.
    ASSERT_EQ(::listen(holder, 1), 0);

    // Construction starts the service; it must give up on the port and leave with code 1.
    service_process service;
    EXPECT_EQ(service.wait_for_exit(), 1);
    ::close(holder);
    // Besides the failure and its reason, the log must never claim a start, and the harness must
    // end on the error line.
    const auto messages = log_messages(default_log_file);
    EXPECT_TRUE(has_message(messages, "http server failed to start on port(11395)")) << service.output();
    EXPECT_TRUE(mentions(messages, "http server failed to start on port(11395): skipping..."));
    EXPECT_TRUE(has_message(messages, in_use_reason));
    EXPECT_FALSE(mentions(messages, "http server started on port("));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "harness run has finished with error");
}

// A user who starts the service twice reads why the second one ends, on its console too.
TEST(http_service_port, a_second_instance_on_the_same_port_says_the_address_is_in_use_and_exits_with_one) {
    service_process first;
    ASSERT_TRUE(first.wait_until_serving()) << first.output();
    service_process second;
    // The second instance meets the port held by the first and must leave with code 1 and the
    // reason in its own output.
    EXPECT_EQ(second.wait_for_exit(), 1);
    const std::string output = second.output();
    EXPECT_NE(output.find("http server failed to start on port(11395)"), std::string::npos) << output;
    EXPECT_NE(output.find(in_use_reason), std::string::npos) << output;
    // The first one goes on serving.
    EXPECT_TRUE(starts_with(curl("/morvex-service-info").status_line, "HTTP/1.1 200"));
    // Stopped by hand, since no fixture does it here; SIGTERM must still give exit code 0.
    first.send(SIGTERM);
    EXPECT_EQ(first.wait_for_exit(), 0);
}

}  // namespace
