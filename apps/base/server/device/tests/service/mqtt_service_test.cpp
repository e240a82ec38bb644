// The MQTT publisher through the real service binary and a real mosquitto broker: broker clients
// added and removed over HTTP, what reaches the broker, and what the clients file keeps.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/mosquitto_broker.hpp"
#include "morvex/testing/shell_command.hpp"
#include "morvex/testing/temp_directory.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using namespace std::chrono_literals;
using nlohmann::json;

// The clients file the service reads at start and rewrites when clients are added or removed over
// HTTP.
const std::string mqtt_clients_file = "/etc/morvex/morvex-mqtt-clients-config.json";

// Status and body of one curl POST.
struct http_reply {
    int status = 0;
    std::string body;
};

// One POST with curl to the service's default port; status 0 when nothing answered.
http_reply post(const std::string& target, const std::string& body) {
    // The directory is static, so every call overwrites the same body and reply files. Calls must
    // therefore not overlap. The body goes through a file with --data-binary so curl sends its
    // bytes unchanged, even empty or unparsable ones. -w prints only the status code to stdout,
    // and -o puts the body in the reply file.
    static temp_directory dir;
    const auto body_file = dir / "body";
    const auto reply_file = dir / "reply";
    write_text(body_file, body);
    const std::string command = "curl -s -o '" + reply_file.string() + "' -w '%{http_code}' -X POST --data-binary @'" +
                                body_file.string() + "' 'http://127.0.0.1:11395" + target + "'";
    const auto code = command_output(command);
    if (code.empty()) {
        return {};
    }
    // The status is curl's printed code parsed with atoi. The body is whatever curl wrote to the
    // reply file.
    return {std::atoi(code.c_str()), read_text(reply_file)};
}

// How often the clients file and the service are asked again.
constexpr std::chrono::milliseconds mqtt_poll = 20ms;

bool wait_until_answering() {
    // Any status other than 0 means the HTTP listener is up. An empty body to the remove route is
    // harmless because it is rejected with 400 "empty input".
    return eventually([] { return post("/3.8.0/remove_mqtt_client", "").status != 0; }, 15s, mqtt_poll);
}

// Subscriber options for one broker port and the given topic filters.
mosquitto_subscriber::options watch(std::uint16_t port, std::vector<std::string> filters) {
    mosquitto_subscriber::options options;
    options.port = port;
    options.filters = std::move(filters);
    return options;
}

// Body for the add route with one client, named name, on 127.0.0.1. Fields that are left out take
// the service's defaults. The reconnect delays are set to 50 to 500 ms.
json add_request(const std::string& name, std::uint16_t port) {
    return {{"mqtt",
             {{"clients",
               {{name, {{"host", "127.0.0.1"}, {"port", port}, {"reconnect", {{"min_delay", 50}, {"max_delay", 500}}}}}}}}}};
}

// Parsing does not throw. A file that is missing, half-written or not JSON gives null, and so does
// a document without /mqtt/clients. contains() on the result is then false, so callers simply poll
// again.
json file_clients() {
    const auto text = read_text(mqtt_clients_file);
    const auto document = json::parse(text, nullptr, false);
    return document.is_discarded() ? json() : document.value("/mqtt/clients"_json_pointer, json());
}

TEST(mqtt_service, a_client_added_over_http_gets_every_device_and_a_removed_one_gets_nothing_more) {
    mosquitto_broker broker;
    mosquitto_subscriber subscriber(broker, watch(broker.plain_port(), {"svc/#", "mark/#"}));
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    ASSERT_TRUE(wait_until_answering());

    // The 3.8.0 route answers in the "message" style; every_route_answers_in_its_style covers the
    // styles.
    auto reply = post("/3.8.0/add_mqtt_clients", add_request("svc", broker.plain_port()).dump());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"message":"success"})");
    // The devices were stored long before the client connected: it gets them on connecting.
    ASSERT_TRUE(subscriber.wait_for_topic("svc/events/SIM0001", 1, 15s));
    ASSERT_TRUE(subscriber.wait_for_topic("svc/meta/SIM0001", 1, 15s));
    // Ten values per device show that values keep streaming after connect, not just one snapshot.
    ASSERT_TRUE(subscriber.wait_for_topic("svc/values/SIM0001", 10, 15s));
    ASSERT_TRUE(subscriber.wait_for_topic("svc/values/SIM0002", 10, 15s));

    const auto event = json::parse(subscriber.messages_on("svc/events/SIM0001").front().payload);
    EXPECT_EQ(event["event"], "device connected");
    EXPECT_EQ(event["serial"], "SIM0001");
    // Published with the retain flag: a late subscriber finds the device at once.
    mosquitto_subscriber late(broker, watch(broker.plain_port(), {"svc/events/SIM0001"}));
    ASSERT_TRUE(late.wait_for_topic("svc/events/SIM0001"));
    EXPECT_TRUE(late.messages().front().retained);
    const auto meta = json::parse(subscriber.messages_on("svc/meta/SIM0001").front().payload);
    EXPECT_TRUE(meta.contains("temperature")) << meta;
    // Every topic of the client came in the order: event, meta, then values.
    const auto& all = subscriber.messages();
    ASSERT_FALSE(all.empty());
    // rfind with position 0 is a starts-with test: the very first message the subscriber got must
    // be an events topic.
    EXPECT_EQ(all.front().topic.rfind("svc/events/", 0), 0U) << all.front().topic;
    const auto values = subscriber.messages_on("svc/values/SIM0002");
    const auto first = json::parse(values.front().payload);
    const auto last = json::parse(values.back().payload);
    EXPECT_TRUE(first.contains("timestamp"));
    // The first and last value payloads must differ, so the stream carries fresh readings.
    EXPECT_NE(first, last);
    for (const auto& [channel, value] : last.items()) {
        if (channel != "timestamp") {
            // Each channel other than timestamp carries either a reading under "value" or an
            // "error".
            EXPECT_TRUE(value.contains("value") || value.contains("error")) << channel << value;
        }
    }

    // The file keeps the client, for the service's own user only.
    ASSERT_TRUE(eventually([] { return file_clients().contains("svc"); }, 15s, mqtt_poll));
    struct stat info {};
    ASSERT_EQ(::stat(mqtt_clients_file.c_str(), &info), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // A second client marks the stream after the removal.
    ASSERT_EQ(post("/3.6.0/add_mqtt_clients", add_request("mark", broker.plain_port()).dump()).status, 200);
    ASSERT_TRUE(subscriber.wait_for_topic("mark/values/SIM0001", 1, 15s));
    reply = post("/3.6.0/remove_mqtt_client", R"({"mqtt":{"clients":["svc"]}})");
    EXPECT_EQ(reply.status, 200);
    // The 3.6.0 prefix answers in the "success" style.
    EXPECT_EQ(reply.body, R"({"success":true})");
    // Removing svc must not drop mark from the file.
    ASSERT_TRUE(
        eventually([] { return !file_clients().contains("svc") && file_clients().contains("mark"); }, 15s, mqtt_poll));
    // Clearing first means the mark values that follow were all published after the removal. svc
    // must get none in that same window.
    subscriber.clear();
    ASSERT_TRUE(subscriber.wait_for_topic("mark/values/SIM0001", 10, 15s));
    ASSERT_TRUE(subscriber.wait_for_topic("mark/values/SIM0002", 10, 15s));
    EXPECT_TRUE(subscriber.messages_on("svc/values/SIM0001").empty());
    EXPECT_TRUE(subscriber.messages_on("svc/values/SIM0002").empty());

    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
}

// The broker and subscriber outlive the first service, which lives in its own block so that it has
// exited before the restart.
TEST(mqtt_service, on_sigterm_brokers_hear_the_devices_go_and_the_clients_come_back_on_restart) {
    mosquitto_broker broker;
    mosquitto_subscriber subscriber(broker, watch(broker.plain_port(), {"svc/#"}));
    {
        service_process service;
        ASSERT_TRUE(service.wait_until_serving()) << service.output();
        ASSERT_TRUE(wait_until_answering());
        ASSERT_EQ(post("/3.7.0/add_mqtt_clients", add_request("svc", broker.plain_port()).dump()).status, 200);
        ASSERT_TRUE(subscriber.wait_for_topic("svc/values/SIM0002", 1, 15s));
        service.send(SIGTERM);
        EXPECT_EQ(service.wait_for_exit(), 0);
    }
    // The broker forwards the last events to the observer after the service has gone.
    for (const char* serial : {"SIM0001", "SIM0002"}) {
        const auto last_event = [&subscriber, serial] {
            const auto events = subscriber.messages_on(std::string("svc/events/") + serial);
            // Before any event arrives this yields null, which never equals the string, so
            // eventually keeps polling.
            return events.empty() ? json() : json::parse(events.back().payload)["event"];
        };
        EXPECT_TRUE(eventually([&] { return last_event() == "device disconnected"; }, 5s, mqtt_poll))
            << serial << ": " << last_event();
    }
    // A DISCONNECT, not a dropped socket.
    EXPECT_TRUE(broker.wait_for_log("Received DISCONNECT from"));
    // Every "closed its connection" line must be a fixture probe. The service must have left with
    // DISCONNECT only.
    const auto closed = broker.log_lines_containing("closed its connection");
    // The fixture's own listener probes show as <unknown>.
    EXPECT_TRUE(std::all_of(closed.begin(), closed.end(),
                            [](const std::string& line) { return line.find("<unknown>") != std::string::npos; }));

    subscriber.clear();
    // Nothing is added over HTTP this time. svc can only come from the clients file the first run
    // kept.
    service_process again;
    ASSERT_TRUE(again.wait_until_serving()) << again.output();
    ASSERT_TRUE(subscriber.wait_for_topic("svc/events/SIM0001", 1, 15s));
    EXPECT_EQ(json::parse(subscriber.messages_on("svc/events/SIM0001").front().payload)["event"],
              "device connected");
    again.send(SIGTERM);
    EXPECT_EQ(again.wait_for_exit(), 0);
}

TEST(mqtt_service, a_clients_file_that_cannot_be_created_or_read_stops_the_start) {
    struct start_case {
        const char* label;
        std::string file;
        std::string message;
        std::string harness_message;
    };
    // Each case pairs the service's own cause with the start-up step that fails because of it: a
    // file that cannot be created, or an existing file whose entry lacks required fields.
    const std::vector<start_case> cases{
        {"no directory for it", "/etc/morvex/no/such/dir/clients.json", "unable to create mqtt clients default file(",
         "failed to initialize MQTT manager"},
        {"an entry lacking fields", "/etc/morvex/incomplete.json",
         "failed to add mqtt clients: invalid Json from configuration file", "failed to start MQTT manager"},
    };
    // An entry with a host and nothing else.
    write_text("/etc/morvex/incomplete.json", R"({"mqtt":{"clients":{"a":{"host":"h"}}}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The default config, with only the clients-file path replaced by the case's path.
        json file = json(morvex::server::device::config{});
        file["service"]["mqtt"]["clients"]["file"] = c.file;
        write_text(default_config_file, file.dump());
        service_process service;
        // Exit status 1 with both the cause and the failing step in the log.
        EXPECT_EQ(service.wait_for_exit(), 1);
        const auto messages = log_messages(default_log_file);
        EXPECT_TRUE(mentions(messages, c.message));
        EXPECT_TRUE(has_message(messages, c.harness_message));
    }
}

// One request to the add or remove route and the answer every prefix must give.
struct reply_case {
    const char* label;
    bool add;  // the add route, else the remove route
    std::string body;
    int status;
    // The reason text; "" for an accepted request.
    std::string text;
};

// Success style gives {"success":true} or {"success":false,"reason":text}. The other style gives
// {"message":"success"} or {"message":text}. For example, (false, "empty input") gives
// {"message":"empty input"}.
json expected_reply(bool success_style, const std::string& text) {
    if (success_style) {
        return text.empty() ? json{{"success", true}} : json{{"success", false}, {"reason", text}};
    }
    return {{"message", text.empty() ? "success" : text}};
}

TEST(mqtt_service, every_route_answers_in_its_style) {
    mosquitto_broker broker;
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    ASSERT_TRUE(wait_until_answering());
    const std::string good = add_request("ok", broker.plain_port()).dump();
    // All four prefixes run these cases in order. "add: a client" therefore adds "ok" four times
    // and must succeed each time, before the remove cases later take it away twice. "remove:
    // unknown name" produces the not-found log line checked after exit.
    const std::vector<reply_case> cases{
        {"add: empty body", true, "", 400, "empty input"},
        {"add: spaces", true, "   ", 400, "unable to parse input json"},
        {"add: no JSON", true, R"({"mqtt":{"clients":{"x":{"password":"leaked-secret")", 400,
         "unable to parse input json"},
        {"add: no mqtt member", true, "{}", 400, "invalid Json input"},
        {"add: clients as array", true, R"({"mqtt":{"clients":[]}})", 400, "invalid Json input"},
        {"add: port 0", true, R"({"mqtt":{"clients":{"x":{"port":0}}}})", 400, "invalid Json input"},
        {"add: port as string", true, R"({"mqtt":{"clients":{"x":{"port":"1"}}}})", 400, "invalid Json input"},
        {"add: protocol 6", true, R"({"mqtt":{"clients":{"x":{"protocol_version":6}}}})", 400, "invalid Json input"},
        {"add: keep-alive -1", true, R"({"mqtt":{"clients":{"x":{"keep_alive":-1}}}})", 400, "invalid Json input"},
        {"add: keep-alive beyond 16 bits", true, R"({"mqtt":{"clients":{"x":{"keep_alive":65536}}}})", 400,
         "invalid Json input"},
        {"add: delays reversed", true, R"({"mqtt":{"clients":{"x":{"reconnect":{"min_delay":70000}}}}})", 400,
         "invalid Json input"},
        {"add: name with a wildcard", true, R"({"mqtt":{"clients":{"a#":{}}}})", 400, "invalid Json input"},
        {"add: one bad among good", true, R"({"mqtt":{"clients":{"g":{},"x":{"port":0}}}})", 400,
         "invalid Json input"},
        {"add: no clients", true, R"({"mqtt":{"clients":{}}})", 200, ""},
        {"add: a client", true, good, 200, ""},
        {"remove: empty body", false, "", 400, "empty input"},
        {"remove: no JSON", false, "[", 400, "unable to parse input json"},
        {"remove: names as string", false, R"({"mqtt":{"clients":"ok"}})", 400, "invalid Json input"},
        {"remove: names as object", false, R"({"mqtt":{"clients":{"ok":{}}}})", 400, "invalid Json input"},
        {"remove: empty list", false, R"({"mqtt":{"clients":[]}})", 400, "invalid Json input"},
        {"remove: a number", false, R"({"mqtt":{"clients":[1]}})", 400, "invalid Json input"},
        {"remove: a name with a slash", false, R"({"mqtt":{"clients":["a/b"]}})", 400, "invalid Json input"},
        {"remove: unknown name", false, R"({"mqtt":{"clients":["nobody"]}})", 200, ""},
        {"remove: a name twice", false, R"({"mqtt":{"clients":["ok","ok"]}})", 200, ""},
    };
    // The expert and 3.6.0 prefixes answer in the success style; 3.7.0 and 3.8.0 answer in the
    // message style.
    const std::vector<std::pair<std::string, bool>> sets{
        {"/expert/3.6.0", true}, {"/3.6.0", true}, {"/3.7.0", false}, {"/3.8.0", false}};
    for (const auto& [prefix, success_style] : sets) {
        for (const auto& c : cases) {
            SCOPED_TRACE(prefix + " " + c.label);
            const auto reply = post(prefix + (c.add ? "/add_mqtt_clients" : "/remove_mqtt_client"), c.body);
            EXPECT_EQ(reply.status, c.status);
            // A non-JSON reply becomes a discarded value that matches no expected reply, so it
            // fails here rather than throwing.
            EXPECT_EQ(json::parse(reply.body, nullptr, false), expected_reply(success_style, c.text)) << reply.body;
        }
    }
    // "pretty" indents by four spaces.
    const auto pretty = post("/3.8.0/remove_mqtt_client?pretty=true", "");
    EXPECT_EQ(pretty.body, "{\n    \"message\": \"empty input\"\n}");

    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
    // The log is read only after exit, so every line has been written.
    const auto messages = log_messages(default_log_file);
    EXPECT_TRUE(has_message(messages, "unable to remove client name(nobody): not found"));
    EXPECT_TRUE(mentions(messages, "mqtt client name(a/b) is invalid"));
    // A body that does not parse is told by its length and position, never by its text.
    EXPECT_FALSE(mentions(messages, "leaked-secret"));
    EXPECT_FALSE(mentions(messages, "broker-secret"));
}

}  // namespace
