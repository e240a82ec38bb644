// The device commands of the 3.8.0 route over a real connection: every refusal, the range
// limits, and what reaches the USB and veskonet device managers.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/server/client_tools.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/commands.hpp"
#include "morvex/testing/log_capture.hpp"
#include "ws/fake_channel.hpp"
#include "ws/routes/command_server.hpp"

namespace {

using morvex::gateway::http::testing::run_command;
using morvex::gateway::ws::testing::command_server;
using morvex::gateway::ws::testing::fake_channel;
using nlohmann::json;

// The MORVEX_SOURCE_DIR environment variable, when set, overrides the compiled-in path of the same
// name; the Python client is read from the source tree.
std::string client_script() {
    const char* dir = std::getenv("MORVEX_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : MORVEX_SOURCE_DIR) + "/gateway/tests/ws/routes/command_client.py";
}

// The wire envelope. dump() is compact, and nlohmann's default object keeps keys sorted, so
// "command" precedes "payload".
std::string command(const std::string& name, const json& payload) {
    return json{{"command", name}, {"payload", payload}}.dump();
}

// One message and what must come of it: the replies, and the calls that reach the managers.
struct command_case {
    // The exact text sent, which need not be valid JSON.
    std::string text;
    // The replies the server must send for this text; an empty vector means it must send none.
    std::vector<json> replies;
    // Calls that must reach the USB fake for this text, in order; they are checked against the
    // whole log after all cases have run.
    std::vector<std::string> usb_calls;
    std::vector<std::string> veskonet_calls;
};

// Builds the expected refusal by parsing the sent text, so command and payload are echoed as the
// server parses them. The 1e400 case therefore passes a text with null in place of the value.
json refused(const std::string& text, const std::string& message) {
    const json envelope = json::parse(text);
    return {{"command", envelope["command"]}, {"message", message}, {"payload", envelope["payload"]},
            {"success", false}};
}

// A refusal by a check: the reply echoes command and payload.
command_case refusal(const std::string& name, const json& payload, const std::string& message) {
    const std::string text = command(name, payload);
    return {text, {refused(text, message)}, {}, {}};
}

// A command that passes every check gets no reply; only the recorded call shows it arrived.
command_case usb_call(const std::string& name, const json& payload, const std::string& call) {
    return {command(name, payload), {}, {call}, {}};
}

// The hub manager's answer is echoed with the payload and "success"; "message" is added only when
// the hub is not taken.
command_case hub_answer(const json& payload, const std::string& call, bool taken, const std::string& message = "") {
    const std::string text = command("add_veskonet_client", payload);
    json reply = {{"command", "add_veskonet_client"}, {"payload", payload}, {"success", taken}};
    if (!taken) {
        reply["message"] = message;
    }
    return {text, {reply}, {}, {call}};
}

std::vector<command_case> command_cases() {
    // 100 nested arrays; the cases expect this text refused with the same parse error as non-JSON
    // text.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    const json cal = {{"serial", "CAL1"}, {"channel", "temperature"}, {"points", {{{"x", 1}, {"y", 2}}}}};
    // Copies the base calibration payload, and update() replaces or adds top-level keys, e.g.
    // {{"unit","kpa"}} adds a unit and keeps serial, channel and points.
    const auto cal_with = [&cal](const json& changes) {
        json payload = cal;
        payload.update(changes);
        return payload;
    };
    const json one_point = {{{"x", 1}, {"y", 2}}};
    // A 64-character label is refused, while label63 (63 characters) is accepted.
    const std::string long_label(64, 'a');
    const std::string label63(63, 'a');
    std::string long_name;
    // Repeats "abcdefg." 32 times (256 characters) and then cuts it to 254, ending in "abcdef".
    // Every label is at most 7 characters long, so only the total length can make the host be
    // refused.
    while (long_name.size() < 254) {
        long_name += "abcdefg.";
    }
    long_name.resize(254);
    // All cases go over one connection in this order, and the recorded calls are compared in the
    // same order, so reordering cases changes both expectations together.
    return {
        // The envelope.
        {"not json", {{{"message", "unable to parse input json"}}}, {}, {}},
        {deep, {{{"message", "unable to parse input json"}}}, {}, {}},
        {R"({"command":5,"payload":{}})", {{{"message", "missing or invalid 'command' field"}}}, {}, {}},
        {R"({"payload":{}})", {{{"message", "missing or invalid 'command' field"}}}, {}, {}},
        {R"({"command":"set_kvn_asc","payload":[]})", {{{"message", "missing or invalid 'payload' field"}}}, {}, {}},
        {R"({"command":"set_kvn_asc"})", {{{"message", "missing or invalid 'payload' field"}}}, {}, {}},
        {R"({"command":"SET_KVN_ASC","payload":{"a":1}})",
         {{{"command", "SET_KVN_ASC"}, {"message", "unknown command(SET_KVN_ASC)"}, {"payload", {{"a", 1}}}}},
         {},
         {}},

        // The serial checks, and set_kvn_asc.
        refusal("set_kvn_asc", {{"enabled", true}}, "missing or invalid 'serial' field"),
        refusal("set_kvn_asc", {{"serial", 5}, {"enabled", true}}, "missing or invalid 'serial' field"),
        refusal("set_kvn_asc", {{"serial", ""}, {"enabled", true}}, "empty serial provided"),
        refusal("set_kvn_asc", {{"serial", "NOPE"}, {"enabled", true}}, "unable to find serial(NOPE)"),
        refusal("set_kvn_asc", {{"serial", "H1"}, {"enabled", true}}, "unable to find serial(H1)"),
        refusal("set_kvn_asc", {{"serial", "K280"}, {"enabled", true}}, "device with serial(K280) does not support asc"),
        refusal("set_kvn_asc", {{"serial", "K140"}}, "missing or invalid 'enabled' field"),
        refusal("set_kvn_asc", {{"serial", "K140"}, {"enabled", "yes"}}, "missing or invalid 'enabled' field"),
        usb_call("set_kvn_asc", {{"serial", "K140"}, {"enabled", true}}, "set_asc_enabled(K140,true)"),
        usb_call("set_kvn_asc", {{"serial", "S/1"}, {"enabled", false}}, "set_asc_enabled(S/1,false)"),

        // set_kvn_frc: 400 to 2000, fraction dropped.
        refusal("set_kvn_frc", {{"serial", "K280"}, {"value", 400}}, "device with serial(K280) does not support frc"),
        refusal("set_kvn_frc", {{"serial", "K140"}}, "missing or invalid 'value' field"),
        refusal("set_kvn_frc", {{"serial", "K140"}, {"value", "400"}}, "missing or invalid 'value' field"),
        refusal("set_kvn_frc", {{"serial", "K140"}, {"value", 399}}, "'value' must be between 400 and 2000"),
        refusal("set_kvn_frc", {{"serial", "K140"}, {"value", 2001}}, "'value' must be between 400 and 2000"),
        refusal("set_kvn_frc", {{"serial", "K140"}, {"value", 1e20}}, "'value' must be between 400 and 2000"),
        refusal("set_kvn_frc", {{"serial", "K140"}, {"value", -1e20}}, "'value' must be between 400 and 2000"),
        {R"({"command":"set_kvn_frc","payload":{"serial":"K140","value":1e400}})",
         {refused(R"({"command":"set_kvn_frc","payload":{"serial":"K140","value":null}})",
                  "'value' must be between 400 and 2000")},
         {},
         {}},
        usb_call("set_kvn_frc", {{"serial", "K140"}, {"value", 400}}, "set_frc_value(K140,400)"),
        usb_call("set_kvn_frc", {{"serial", "K140"}, {"value", 2000}}, "set_frc_value(K140,2000)"),
        usb_call("set_kvn_frc", {{"serial", "K140"}, {"value", 400.9}}, "set_frc_value(K140,400)"),
        usb_call("set_kvn_frc", {{"serial", "K140"}, {"value", 2000.5}}, "set_frc_value(K140,2000)"),

        // set_kvn_kz: the family before the value, 0 to 220000.
        refusal("set_kvn_kz", {{"serial", "K140"}}, "device with serial(K140) does not support kz"),
        refusal("set_kvn_kz", {{"serial", "K280"}}, "missing or invalid 'ppm' field"),
        refusal("set_kvn_kz", {{"serial", "K280"}, {"ppm", -1}}, "'ppm' must be between 0 and 220000"),
        refusal("set_kvn_kz", {{"serial", "K280"}, {"ppm", 220001}}, "'ppm' must be between 0 and 220000"),
        refusal("set_kvn_kz", {{"serial", "K280"}, {"ppm", 1e20}}, "'ppm' must be between 0 and 220000"),
        usb_call("set_kvn_kz", {{"serial", "K280"}, {"ppm", 0}}, "set_kz_value(K280,0)"),
        usb_call("set_kvn_kz", {{"serial", "K280"}, {"ppm", 220000}}, "set_kz_value(K280,220000)"),

        // set_user_calibration.
        refusal("set_user_calibration", cal_with({{"serial", "NOPE"}}), "unable to find serial(NOPE)"),
        refusal("set_user_calibration", cal_with({{"serial", ""}}), "empty serial provided"),
        refusal("set_user_calibration", cal_with({{"channel", 3}}), "missing or invalid 'channel' field"),
        refusal("set_user_calibration", cal_with({{"points", json::object()}}), "missing or invalid 'points' field"),
        refusal("set_user_calibration", cal_with({{"points", json::array()}}),
                "'points' must contain between 1 and 3 valid entries"),
        refusal("set_user_calibration",
                cal_with({{"points", {{{"x", 1}, {"y", 1}}, {{"x", 2}, {"y", 2}}, {{"x", 3}, {"y", 3}},
                                      {{"x", 4}, {"y", 4}}}}}),
                "'points' must contain between 1 and 3 valid entries"),
        refusal("set_user_calibration", cal_with({{"points", {{{"x", 1}, {"y", "2"}}}}}),
                "'points' must contain between 1 and 3 valid entries"),
        refusal("set_user_calibration", cal_with({{"channel", "nope"}}), "channel(nope) not found for serial(CAL1)"),
        refusal("set_user_calibration", cal_with({{"channel", "humidity"}}),
                "channel(humidity) does not support user calibration"),
        refusal("set_user_calibration", cal, "missing 'unit' field"),
        refusal("set_user_calibration", cal_with({{"unit", 5}}), "invalid 'unit' value()"),
        refusal("set_user_calibration", cal_with({{"unit", "furlong"}}), "invalid 'unit' value(furlong)"),
        refusal("set_user_calibration", cal_with({{"unit", "kpa"}}),
                "unit(kpa) does not match channel(temperature) category(temperature)"),
        refusal("set_user_calibration", cal_with({{"unit", "default"}}),
                "unit(default) does not match channel(temperature) category(temperature)"),
        usb_call("set_user_calibration", cal_with({{"unit", "fahrenheit"}}),
                 R"(set_user_calibration(CAL1,temperature,[{"x":1,"y":2}],2))"),
        usb_call("set_user_calibration", cal_with({{"channel", "raw"}, {"unit", "default"}}),
                 R"(set_user_calibration(CAL1,raw,[{"x":1,"y":2}],255))"),
        usb_call("set_user_calibration", cal_with({{"channel", "a/b"}, {"unit", "celsius"}}),
                 R"(set_user_calibration(CAL1,a/b,[{"x":1,"y":2}],1))"),

        // clear_all_user_calibration.
        refusal("clear_all_user_calibration", json::object(), "missing or invalid 'serial' field"),
        refusal("clear_all_user_calibration", {{"serial", ""}}, "empty serial provided"),
        refusal("clear_all_user_calibration", {{"serial", "H1"}}, "unable to find serial(H1)"),
        usb_call("clear_all_user_calibration", {{"serial", "K140"}}, "clear_all_user_calibration(K140)"),

        // add_veskonet_client: host and port checks, then the hub manager's answer.
        refusal("add_veskonet_client", {{"port", 4000}}, "missing or invalid 'host' field"),
        refusal("add_veskonet_client", {{"host", ""}, {"port", 4000}}, "empty host provided"),
        refusal("add_veskonet_client", {{"host", "a b"}, {"port", 4000}}, "'host' must be an IP address or a DNS name"),
        refusal("add_veskonet_client", {{"host", "x;reboot"}, {"port", 4000}},
                "'host' must be an IP address or a DNS name"),
        refusal("add_veskonet_client", {{"host", "a..b"}, {"port", 4000}}, "'host' must be an IP address or a DNS name"),
        refusal("add_veskonet_client", {{"host", long_label + ".example"}, {"port", 4000}},
                "'host' must be an IP address or a DNS name"),
        refusal("add_veskonet_client", {{"host", long_name}, {"port", 4000}},
                "'host' must be an IP address or a DNS name"),
        refusal("add_veskonet_client", {{"host", "hub.example"}}, "missing or invalid 'port' field"),
        refusal("add_veskonet_client", {{"host", "hub.example"}, {"port", "4000"}}, "missing or invalid 'port' field"),
        refusal("add_veskonet_client", {{"host", "hub.example"}, {"port", 1024}},
                "'port' must be between 1025 and 65535"),
        refusal("add_veskonet_client", {{"host", "hub.example"}, {"port", 65536}},
                "'port' must be between 1025 and 65535"),
        refusal("add_veskonet_client", {{"host", "hub.example"}, {"port", 1e20}},
                "'port' must be between 1025 and 65535"),
        hub_answer({{"host", "hub.example"}, {"port", 1025}}, "add_client(hub.example,1025)", true),
        hub_answer({{"host", "127.0.0.1"}, {"port", 65535}}, "add_client(127.0.0.1,65535)", true),
        hub_answer({{"host", "::1"}, {"port", 4000}}, "add_client(::1,4000)", true),
        hub_answer({{"host", label63 + ".example"}, {"port", 4000}}, "add_client(" + label63 + ".example,4000)", true),
        hub_answer({{"host", "busy.example"}, {"port", 4000}}, "add_client(busy.example,4000)", false,
                   "This Lumivane (HUB9) is already connected at 10.0.0.9:4000."),
        hub_answer({{"host", "silent.example"}, {"port", 4000}}, "add_client(silent.example,4000)", false,
                   "unable to connect"),
    };
}

// The pointer-to-member picks usb_calls or veskonet_calls, and the calls of all cases are joined
// in case order.
std::vector<std::string> concatenated(const std::vector<command_case>& cases,
                                      std::vector<std::string> command_case::*member) {
    std::vector<std::string> all;
    for (const auto& c : cases) {
        all.insert(all.end(), (c.*member).begin(), (c.*member).end());
    }
    return all;
}

TEST(ws_commands, every_refusal_limit_and_hand_over_over_one_connection) {
    command_server server;
    const auto cases = command_cases();
    // The client receives each text with the number of replies to wait for, so it knows when to
    // move on to the next case.
    json input = json::array();
    for (const auto& c : cases) {
        input.push_back({{"text", c.text}, {"replies", c.replies.size()}});
    }
    // mkstemp replaces the XXXXXX and returns an open descriptor, which is closed at once; the
    // temporary ofstream reopens the file by name and is flushed when it is destroyed, at the end
    // of that statement, before the client runs.
    char name[] = "/tmp/morvex-ws-commands-XXXXXX";
    close(mkstemp(name));
    std::ofstream(name) << input.dump();
    // The arguments are the bound port, the mode "commands" and the path of the input file.
    const auto result =
        run_command("/usr/bin/python3 " + client_script() + " " + std::to_string(server.port()) + " commands " + name);
    // The file is removed before the assertion, so a failing client does not leave it behind.
    std::remove(name);
    ASSERT_EQ(result.exit_code, 0) << result.output;

    // The client prints one line per case, in case order, holding the JSON array of that case's
    // replies.
    std::istringstream lines(result.output);
    std::string line;
    for (const auto& c : cases) {
        // Only the first 200 characters are traced, enough to show the whole deep-nesting text.
        SCOPED_TRACE(c.text.substr(0, 200));
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(json::parse(line), json(c.replies));
    }
    // The managers' logs are compared only once every case has been answered, so a call missing or
    // out of place anywhere fails here.
    EXPECT_EQ(server.usb->log.calls(), concatenated(cases, &command_case::usb_calls));
    EXPECT_EQ(server.veskonet->log.calls(), concatenated(cases, &command_case::veskonet_calls));
}

// Commands straight into the route's handler with a fake channel, to see what is sent when.
struct direct_commands {
    command_server server;
    // Declared after server, so the managers it takes from the fixture already exist when it is
    // built.
    morvex::gateway::ws::routes::endpoints_ws_v3_8_0::managers targets{server.sleep, server.vault, server.usb,
                                                                        server.veskonet};
};

// The first pass checks that the parked answer is sent once it arrives; the second drops the
// channel first and checks that nothing is sent and nothing is refused.
TEST(ws_commands, a_client_gone_before_the_hub_answer_gets_nothing) {
    direct_commands d;
    const std::string text = command("add_veskonet_client", {{"host", "hold.example"}, {"port", 4000}});
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone);
        const auto channel = std::make_shared<fake_channel>(1);
        morvex::gateway::ws::routes::endpoints_ws_v3_8_0::on_receive(channel, text, d.targets);
        // Nothing is sent yet because the "hold.example" callback is parked in the fake and not
        // answered.
        EXPECT_TRUE(channel->sent().empty());
        const auto answer = d.server.veskonet->take_held();
        ASSERT_TRUE(answer);
        if (gone) {
            channel->drop();
        }
        // The answer runs on the test thread, after the drop in the second pass.
        answer(true, "");
        EXPECT_TRUE(channel->refused().empty());
        if (gone) {
            EXPECT_TRUE(channel->sent().empty());
        } else {
            EXPECT_EQ(channel->sent(),
                      std::vector<std::string>{
                          R"({"command":"add_veskonet_client","payload":{"host":"hold.example","port":4000},"success":true})"});
        }
    }
}

TEST(ws_commands, without_device_managers_usb_commands_are_dropped_and_no_hub_is_taken) {
    // Captures the log from before the route runs, so the drop message is caught.
    morvex::testing::log_capture logs;
    direct_commands d;
    // The same sleep and vault, but with both device managers null.
    const morvex::gateway::ws::routes::endpoints_ws_v3_8_0::managers none{d.server.sleep, d.server.vault, nullptr,
                                                                         nullptr};
    const auto channel = std::make_shared<fake_channel>(1);
    morvex::gateway::ws::routes::endpoints_ws_v3_8_0::on_receive(
        channel, command("set_kvn_frc", {{"serial", "K140"}, {"value", 500}}), none);
    // With no USB manager the command passes its checks, yet it is only logged as dropped and gets
    // no reply.
    EXPECT_TRUE(channel->sent().empty());
    EXPECT_TRUE(logs.contains("ws: no usb device manager for serial_number(K140): set_kvn_frc dropped"));
    morvex::gateway::ws::routes::endpoints_ws_v3_8_0::on_receive(
        channel, command("add_veskonet_client", {{"host", "hub.example"}, {"port", 4000}}), none);
    // With no veskonet manager the hub is refused at once with "unable to connect".
    EXPECT_EQ(channel->sent(),
              std::vector<std::string>{
                  R"({"command":"add_veskonet_client","message":"unable to connect","payload":{"host":"hub.example","port":4000},"success":false})"});
}

}  // namespace
