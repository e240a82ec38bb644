/*
 * Tests the MQTT client config checks. There is a lenient check for add requests and the file at
 * init, which fills missing fields from client_defaults before range checks, and a strict check
 * that needs every field present. There is also a check of removal requests, which are arrays of
 * names. Each case parses a document, runs one check under a fresh log_capture, and passes through
 * expect_case. A pass must log no warning, and a refusal exactly one warning that contains the
 * expected text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/mqtt/checks.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using nlohmann::json;
namespace utils = morvex::gateway::mqtt::utils;

// One table row: a label for the trace, the JSON text to check, and the expected warning fragment.
struct check_case {
    const char* label;
    std::string document;
    // Empty when the document passes; otherwise the one warning its refusal gives.
    std::string message;
};

// Wraps object members in {"mqtt":{"clients":{...}}}, so clients("") gives an empty clients
// object.
std::string clients(const std::string& members) { return R"({"mqtt":{"clients":{)" + members + "}}}"; }

// Every warning line of the capture.
std::vector<std::string> warnings(const morvex::testing::log_capture& capture) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
        // rfind at position 0 only tests the prefix, so a line that holds [warning] further in is
        // not counted.
        if (line.rfind("[warning]", 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

void expect_case(const check_case& c, bool passed, const morvex::testing::log_capture& capture) {
    SCOPED_TRACE(c.label);
    // A case passes exactly when no message is expected.
    EXPECT_EQ(passed, c.message.empty());
    const auto lines = warnings(capture);
    if (c.message.empty()) {
        // The streamed lines.front() is evaluated only when the expectation fails, and then lines
        // is not empty.
        EXPECT_TRUE(lines.empty()) << lines.front();
        return;
    }
    // Only the first failure is told.
    ASSERT_EQ(lines.size(), 1U);
    // The message is matched as a substring, so a row may give only the tail of a long message, as
    // the 65-byte name rows do.
    EXPECT_NE(lines.front().find(c.message), std::string::npos) << lines.front();
}

// 64 bytes is the longest name accepted, and 65 the first refused.
const std::string long_name(65, 'n');
const std::string longest_name(64, 'n');

TEST(mqtt_checks, add_requests_and_the_file_at_init_with_defaults) {
    const morvex::gateway::mqtt::client_defaults defaults;
    // Fields missing from an entry come from defaults, so {} passes. Members such as name are not
    // read, and a port of 1883.9 passes with its fraction dropped. Range checks run after
    // defaults: min_delay 70000 fails against the default max_delay, while 5000 passes. A port of
    // 1e300 is refused as above 65535, not as a type error. Only the first failing entry is
    // reported, so entry b gives the one warning. Names may hold non-ASCII letters and a tilde but
    // not /, +, # or control characters, DEL and the C1 range included.
    const std::vector<check_case> cases{
        {"no mqtt member", "{}", "/mqtt/clients must be an object"},
        {"clients as array", R"({"mqtt":{"clients":[]}})", "/mqtt/clients must be an object"},
        {"no clients", clients(""), ""},
        {"every field from the defaults", clients(R"("a":{})"), ""},
        {"only a host", clients(R"("a":{"host":"broker"})"), ""},
        {"name is not read", clients(R"("a":{"name":5})"), ""},
        {"fraction dropped", clients(R"("a":{"port":1883.9})"), ""},
        {"port as string", clients(R"("a":{"port":"1883"})"), "mqtt client 'a' has fields with incorrect types"},
        {"ssl as number", clients(R"("a":{"ssl":1})"), "mqtt client 'a' has fields with incorrect types"},
        {"entry no object", clients(R"("a":5)"), "mqtt client 'a' has fields with incorrect types"},
        {"reconnect no object", clients(R"("a":{"reconnect":true})"),
         "mqtt client 'a' has fields with incorrect types"},
        {"second entry fails", clients(R"("a":{},"b":{"host":1})"),
         "mqtt client 'b' has fields with incorrect types"},
        {"min delay above default max", clients(R"("a":{"reconnect":{"min_delay":70000}})"),
         "mqtt client 'a' reconnect max_delay must be >= min_delay (after defaults applied)"},
        {"min delay below default max", clients(R"("a":{"reconnect":{"min_delay":5000}})"), ""},
        {"negative min delay", clients(R"("a":{"reconnect":{"min_delay":-1}})"),
         "mqtt client 'a' reconnect min_delay must be >= 0 (after defaults applied)"},
        {"largest max delay", clients(R"("a":{"reconnect":{"max_delay":4294967295}})"), ""},
        {"max delay beyond 32 bits", clients(R"("a":{"reconnect":{"max_delay":4294967296}})"),
         "mqtt client 'a' reconnect max_delay must be <= 4294967295 (after defaults applied)"},
        {"port 0", clients(R"("a":{"port":0})"),
         "mqtt client 'a' port must be greater than zero (after defaults applied)"},
        {"port 65535", clients(R"("a":{"port":65535})"), ""},
        {"port 65536", clients(R"("a":{"port":65536})"),
         "mqtt client 'a' port must be <= 65535 (after defaults applied)"},
        {"port beyond 64 bits", clients(R"("a":{"port":1e300})"),
         "mqtt client 'a' port must be <= 65535 (after defaults applied)"},
        {"protocol 2", clients(R"("a":{"protocol_version":2})"),
         "mqtt client 'a' protocol_version must be 3, 4, or 5 (after defaults applied)"},
        {"protocol 6", clients(R"("a":{"protocol_version":6})"),
         "mqtt client 'a' protocol_version must be 3, 4, or 5 (after defaults applied)"},
        {"protocol 3", clients(R"("a":{"protocol_version":3})"), ""},
        {"keep-alive -1", clients(R"("a":{"keep_alive":-1})"),
         "mqtt client 'a' keep_alive must be >= 0 (after defaults applied)"},
        {"keep-alive 0", clients(R"("a":{"keep_alive":0})"), ""},
        {"keep-alive 65535", clients(R"("a":{"keep_alive":65535})"), ""},
        {"keep-alive 65536", clients(R"("a":{"keep_alive":65536})"),
         "mqtt client 'a' keep_alive must be <= 65535 (after defaults applied)"},
        {"empty name", clients(R"("":{})"), "mqtt client name() is invalid: it is empty"},
        {"longest name", clients("\"" + longest_name + "\":{}"), ""},
        {"name of 65 bytes", clients("\"" + long_name + "\":{}"), "is invalid: it is longer than 64 bytes"},
        {"name with slash", clients(R"("a/b":{})"), "mqtt client name(a/b) is invalid: it holds '/'"},
        {"name with plus", clients(R"("a+":{})"), "mqtt client name(a+) is invalid: it holds '+'"},
        {"name with hash", clients(R"("#":{})"), "mqtt client name(#) is invalid: it holds '#'"},
        {"name with line feed", clients(R"("a\nb":{})"), "is invalid: it holds a control character"},
        {"name with delete", clients(R"("a\u007f":{})"), "is invalid: it holds a control character"},
        {"name with C1 control", clients(R"("a\u0085":{})"), "is invalid: it holds a control character"},
        {"name with accent and tilde", clients(R"("k\u00fcche~1":{})"), ""},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps that case's warning count separate.
        morvex::testing::log_capture capture;
        const bool passed = utils::is_client_config_valid_with_defaults(json::parse(c.document), defaults);
        expect_case(c, passed, capture);
    }
}

TEST(mqtt_checks, defaults_decide_what_is_missing) {
    morvex::gateway::mqtt::client_defaults defaults;
    // With the default port set to 0, an entry without a port fails just as an explicit port 0
    // would, while an explicit port 1 passes.
    defaults.port = 0;
    morvex::testing::log_capture capture;
    EXPECT_FALSE(utils::is_client_config_valid_with_defaults(json::parse(clients(R"("a":{})")), defaults));
    EXPECT_TRUE(capture.contains("mqtt client 'a' port must be greater than zero (after defaults applied)"));
    EXPECT_TRUE(utils::is_client_config_valid_with_defaults(json::parse(clients(R"("a":{"port":1})")), defaults));
}

TEST(mqtt_checks, names_that_are_no_valid_utf8_are_refused) {
    // Built as bytes: JSON text could not hold them.
    for (const std::string& name : {std::string("a\xC3("), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                   std::string("\xF4\x90\x80\x80"), std::string("a\xE2\x82")}) {
        std::string reason;
        // A refused name leaves its reason in the out parameter, and it is the same text for each
        // kind of bad byte sequence.
        EXPECT_FALSE(utils::is_client_name_valid(name, reason));
        EXPECT_EQ(reason, "it is not valid UTF-8");
    }
    std::string reason;
    // Characters of three and four bytes are accepted.
    EXPECT_TRUE(utils::is_client_name_valid("\xE2\x82\xAC\xF0\x9F\x98\x80", reason));
}

// A complete entry with every field the strict check reads. Each strict case changes or removes
// one field of it.
json complete_entry(const std::string& name) {
    return {{"name", name},       {"host", "h"},      {"port", 1883},          {"ssl", false},
            {"username", ""},     {"password", ""},   {"protocol_version", 4}, {"clean_session", true},
            {"keep_alive", 60},   {"reconnect", {{"enable", true}, {"min_delay", 1000}, {"max_delay", 60000}}}};
}

// A discarded value marks a removal. In that case pointer is used as a plain key and erased from
// the entry, so removal rows pass "name" rather than "/name". Otherwise pointer is a JSON pointer
// and the value is set at it, creating nested members where needed.
std::string with_entry(const std::string& pointer, const json& value) {
    json document = {{"mqtt", {{"clients", {{"a", complete_entry("a")}}}}}};
    if (value.is_discarded()) {
        document["mqtt"]["clients"]["a"].erase(pointer);
    } else {
        document["mqtt"]["clients"]["a"][json::json_pointer(pointer)] = value;
    }
    return document.dump();
}

TEST(mqtt_checks, the_file_at_start_needs_every_field) {
    // value_t::discarded builds the removal marker that with_entry looks for.
    const json removed = json::value_t::discarded;
    // The strict check fills in nothing. A missing or mistyped field gives one combined message,
    // and range messages carry no suffix about defaults.
    const std::vector<check_case> cases{
        {"complete", with_entry("/host", "h"), ""},
        {"no clients", clients(""), ""},
        {"clients missing", "{}", "/mqtt/clients must be an object"},
        {"name missing", with_entry("name", removed),
         "mqtt client 'a' missing required fields or has incorrect field types"},
        {"host missing", with_entry("host", removed),
         "mqtt client 'a' missing required fields or has incorrect field types"},
        {"port as string", with_entry("/port", "1"),
         "mqtt client 'a' missing required fields or has incorrect field types"},
        {"delays reversed", with_entry("/reconnect/min_delay", 70000),
         "mqtt client 'a' reconnect max_delay must be >= min_delay"},
        {"port 0", with_entry("/port", 0), "mqtt client 'a' port must be greather than zero"},
        {"port 70000", with_entry("/port", 70000), "mqtt client 'a' port must be <= 65535"},
        {"protocol 6", with_entry("/protocol_version", 6), "mqtt client 'a' protocol_version must be 3, 4, or 5"},
        {"keep-alive -1", with_entry("/keep_alive", -1), "mqtt client 'a' keep_alive must be >= 0"},
        {"keep-alive 70000", with_entry("/keep_alive", 70000), "mqtt client 'a' keep_alive must be <= 65535"},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture capture;
        const bool passed = utils::is_client_config_valid(json::parse(c.document));
        expect_case(c, passed, capture);
    }
}

TEST(mqtt_checks, removal_requests) {
    // Removal takes an array of names. Repeated names pass, while a non-array, a non-string
    // member, an absent mqtt member or an empty list is refused, and each name must meet the same
    // name rules as at add time.
    const std::vector<check_case> cases{
        {"one name", R"({"mqtt":{"clients":["a"]}})", ""},
        {"repeated names", R"({"mqtt":{"clients":["a","a"]}})", ""},
        {"names as string", R"({"mqtt":{"clients":"a"}})", "/mqtt/clients must be an array of strings"},
        {"names as object", R"({"mqtt":{"clients":{"a":{}}}})", "/mqtt/clients must be an array of strings"},
        {"a number among them", R"({"mqtt":{"clients":["a",1]}})", "/mqtt/clients must be an array of strings"},
        {"no mqtt member", "{}", "/mqtt/clients must be an array of strings"},
        {"empty list", R"({"mqtt":{"clients":[]}})", "/mqtt/clients must not be empty"},
        {"empty name", R"({"mqtt":{"clients":["a",""]}})", "mqtt client name() is invalid: it is empty"},
        {"wildcard name", R"({"mqtt":{"clients":["+"]}})", "mqtt client name(+) is invalid: it holds '+'"},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture capture;
        const bool passed = utils::is_client_names_valid(json::parse(c.document));
        expect_case(c, passed, capture);
    }
}

}  // namespace
