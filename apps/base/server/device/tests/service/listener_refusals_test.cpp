// What the real service's listener refuses, as raw requests and frames with the reply status or
// close code each must get: the HTTP/1.1 message rules (methods and transfer codings among them),
// the Host and Origin guard (on plain requests and on WebSocket upgrades alike), the opening
// handshake and the frames after it.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "service/raw_listener_client.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;

// The listener's port; every raw exchange connects here, and the Host lines of the served cases
// carry the same number as their local port.
constexpr std::uint16_t port = 11395;

// Each test gets a fresh service: the member starts the process with the fixture, SetUp waits
// until it serves, and TearDown stops it unless the test already has. A test that reads the log
// file calls stop() first, so the process has exited before its lines are counted.
class listener_refusals : public ::testing::Test {
protected:
    // An assertion here ends the test before its body runs when the service never comes up; the
    // process output is printed to show why.
    void SetUp() override { ASSERT_TRUE(service.wait_until_serving()) << service.output(); }

    // The flag keeps a test that already stopped the service from getting a second SIGTERM and a
    // second wait for an exit that has already happened.
    void TearDown() override {
        if (running) {
            stop();
        }
    }

    // The flag is cleared before the signal, so even when the exit-code expectation fails,
    // TearDown does not try to stop the process again.
    void stop() {
        running = false;
        service.send(SIGTERM);
        EXPECT_EQ(service.wait_for_exit(), 0);
    }

    // Constructed with the fixture, so the process is already starting when SetUp waits on it.
    service_process service;
    bool running = true;
};

// The request line up to its target; the trailing space lets each case append its own version, or
// a malformed rest of the line.
const std::string info = "GET /morvex-service-info ";
const std::string upgrade_head = "GET /3.8.0/ws/exhaustive ";
// The four fields of a valid opening handshake, each ended by CRLF; cases put Host and Origin
// lines before them and the empty line after them.
const std::string upgrade_fields =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";
// A Host value with a tab and 100 x's. The log check expects it escaped and cut: "evil", the tab
// as \x09 and 59 x's, which is 64 characters of the value, then "...".
const std::string long_host = "evil\t" + std::string(100, 'x') + ".example";

// One raw request, the status it must get, whether the service closes the connection after
// replying, and, when not empty, the text the reply must end with.
struct request_case {
    std::string name;
    std::string request;
    int status;
    bool closes;
    std::string body = {};  // the reply's body, when it matters
};

// Error bodies compared as the suffix of the raw reply bytes, so the fields before them do not
// matter.
const std::string not_found = R"({"error":"Not Found"})";
const std::string not_implemented = R"({"error":"Not Implemented"})";
const std::string bad_request = R"({"error":"Bad Request"})";

// A request with this body and these Transfer-Encoding lines to a POST route that reads the body.
std::string coded(const std::vector<std::string>& codings, const std::string& version = "HTTP/1.1") {
    // The route's body asks to remove a client named "nobody"; the chunked cases expect the route
    // to answer it with success, so reaching the route shows the body was read.
    const std::string names = R"({"mqtt":{"clients":["nobody"]}})";
    std::string request = "POST /3.6.0/remove_mqtt_client " + version + "\r\nHost: localhost\r\n";
    for (const auto& coding : codings) {
        request += "Transfer-Encoding: " + coding + "\r\n";
    }
    // HTTP/1.0 asks for keep-alive here, so that the close expected for chunked in HTTP/1.0 comes
    // from the coding and not from 1.0's default of closing.
    if (version == "HTTP/1.0") {
        request += "Connection: keep-alive\r\n";
    }
    // The chunk size is written in hex: the body is 31 characters long, so the chunk reads "1f",
    // then the body, then the zero-size last chunk and the empty trailer.
    char size[16];
    std::snprintf(size, sizeof(size), "%zx", names.size());
    return request + "\r\n" + size + "\r\n" + names + "\r\n0\r\n\r\n";
}

// Each on a connection of its own, in this order (the log checks below rely on the first row of
// each refusal reason).
const std::vector<request_case>& request_cases() {
    // Built once and kept for the life of the program. Order matters: for example, "a local Host
    // then a foreign one" is the first row refused for more than one Host, which is why the log
    // line expected below lists "localhost, evil.example".
    static const std::vector<request_case> cases = {
        {"served: one local Host", info + "HTTP/1.1\r\nHost: localhost:11395\r\n\r\n", 200, false},
        {"served: HTTP/1.0 without Host", info + "HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, false},
        {"served: a local page", info + "HTTP/1.1\r\nHost: [::1]:11395\r\nOrigin: http://localhost:8080\r\n\r\n", 200,
         false},
        // A field name ends at its colon.
        {"white space before the colon of Host", info + "HTTP/1.1\r\nHost : evil.example\r\n\r\n", 400, true},
        {"white space before the colon after a local Host",
         info + "HTTP/1.1\r\nHost: localhost\r\nHost : evil.example\r\n\r\n", 400, true},
        {"white space before the colon of Accept", info + "HTTP/1.1\r\nHost: localhost\r\nAccept : */*\r\n\r\n", 400,
         true},
        {"a tab before the colon", info + "HTTP/1.1\r\nHost: localhost\r\nAccept\t: */*\r\n\r\n", 400, true},
        {"white space before the first field", info + "HTTP/1.1\r\n Host: localhost\r\n\r\n", 400, true},
        {"white space inside a field name", info + "HTTP/1.1\r\nHost: localhost\r\nX Y: z\r\n\r\n", 400, true},
        // Exactly one Host in HTTP/1.1, at most one in any request.
        {"HTTP/1.1 without Host", info + "HTTP/1.1\r\n\r\n", 400, true},
        {"HTTP/1.1 with only an Origin", info + "HTTP/1.1\r\nOrigin: http://localhost\r\n\r\n", 400, true},
        {"a local Host then a foreign one", info + "HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", 400,
         true},
        {"a foreign Host then a local one", info + "HTTP/1.1\r\nHost: evil.example\r\nHost: localhost\r\n\r\n", 400,
         true},
        {"the same Host twice", info + "HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n", 400, true},
        {"two Hosts in HTTP/1.0", info + "HTTP/1.0\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", 400, true},
        // The Host names this host exactly.
        {"a long foreign Host with a tab", info + "HTTP/1.1\r\nHost: " + long_host + "\r\n\r\n", 403, false},
        {"a foreign Host", info + "HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403, false},
        {"[::1] followed by x80", info + "HTTP/1.1\r\nHost: [::1]x80\r\n\r\n", 403, false},
        {"[::1] followed by a name", info + "HTTP/1.1\r\nHost: [::1].evil.example\r\n\r\n", 403, false},
        {"[::1] and an empty port", info + "HTTP/1.1\r\nHost: [::1]:\r\n\r\n", 403, false},
        {"localhost with a trailing dot", info + "HTTP/1.1\r\nHost: localhost.\r\n\r\n", 403, false},
        {"127.0.0.1 with a trailing dot", info + "HTTP/1.1\r\nHost: 127.0.0.1.:11395\r\n\r\n", 403, false},
        {"127.0.0.1 as a subdomain", info + "HTTP/1.1\r\nHost: 127.0.0.1.evil\r\n\r\n", 403, false},
        // Every Origin is checked; more than one is refused.
        {"a foreign page", info + "HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n\r\n", 403, false},
        {"a local Origin then a foreign one",
         info + "HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost\r\nOrigin: http://evil.example\r\n\r\n", 403,
         false},
        {"two local Origins",
         info + "HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost\r\nOrigin: http://localhost\r\n\r\n", 403,
         false},
        // The upgrade request is held to the same rules, and to the opening handshake's.
        {"upgrade: valid", upgrade_head + "HTTP/1.1\r\nHost: localhost\r\n" + upgrade_fields + "\r\n", 101, false},
        {"upgrade: without Host", upgrade_head + "HTTP/1.1\r\n" + upgrade_fields + "\r\n", 400, true},
        {"upgrade: a local Host then a foreign one",
         upgrade_head + "HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n" + upgrade_fields + "\r\n", 400, true},
        {"upgrade: white space before the colon of Host",
         upgrade_head + "HTTP/1.1\r\nHost : evil.example\r\n" + upgrade_fields + "\r\n", 400, true},
        {"upgrade: a foreign Host", upgrade_head + "HTTP/1.1\r\nHost: evil.example\r\n" + upgrade_fields + "\r\n", 403,
         true},
        {"upgrade: a local Origin then a foreign one",
         upgrade_head + "HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost\r\nOrigin: http://evil.example\r\n" +
             upgrade_fields + "\r\n",
         403, true},
        {"upgrade: a foreign page",
         upgrade_head + "HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n" + upgrade_fields + "\r\n", 403,
         true},
        {"upgrade: HTTP/1.0", upgrade_head + "HTTP/1.0\r\nHost: localhost\r\n" + upgrade_fields + "\r\n", 400, true},
        {"upgrade: a key of 10 bytes",
         upgrade_head + "HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         400, true},
        {"upgrade: a key that is not base64",
         upgrade_head + "HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: !!!!!!!!!!!!!!!!!!!!!!==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         400, true},
        {"upgrade: no key",
         upgrade_head + "HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n",
         400, true},
        {"upgrade: version 8",
         upgrade_head + "HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n",
         426, true},
        // Methods are case-sensitive tokens: one not spoken here is not implemented, whatever the
        // path; GET without a route is not found, any other method without one not implemented.
        {"an unknown method", "BREW /morvex-service-info HTTP/1.1\r\nHost: localhost\r\n\r\n", 501, true,
         not_implemented},
        {"a method in lower case", "get /morvex-service-info HTTP/1.1\r\nHost: localhost\r\n\r\n", 501, true,
         not_implemented},
        {"an unknown method that begins as a known one",
         "GETS /morvex-service-info HTTP/1.1\r\nHost: localhost\r\n\r\n", 501, true, not_implemented},
        {"an unknown method on an unknown path", "BREW /coffee HTTP/1.0\r\n\r\n", 501, true, not_implemented},
        {"GET on a POST route", "GET /3.6.0/add_mqtt_clients HTTP/1.1\r\nHost: localhost\r\n\r\n", 404, false,
         not_found},
        {"GET on another POST route", "GET /3.8.0/remove_mqtt_client HTTP/1.1\r\nHost: localhost\r\n\r\n", 404, false,
         not_found},
        {"POST on a GET route", "POST /morvex-service-info HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n\r\n{}",
         501, false, not_implemented},
        {"a malformed request line", "GET /morvex-service-info HTTP/1.1 x\r\nHost: localhost\r\n\r\n", 400, true,
         bad_request},
        {"an unknown method on a malformed request line", "BREW /coffee HTTP/1.1 x\r\nHost: localhost\r\n\r\n", 400,
         true, bad_request},
        {"a method that is no token", "BR(W /coffee HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, true, bad_request},
        {"no request line", "GARBAGE\r\n\r\n", 400, true, bad_request},
        // Transfer codings: chunked alone is read; another coding before it is not implemented;
        // without chunked last the body's end cannot be found.
        {"chunked", coded({"chunked"}), 200, false, R"({"success":true})"},
        {"chunked in capitals", coded({"CHUNKED"}), 200, false, R"({"success":true})"},
        {"gzip, chunked", coded({"gzip, chunked"}), 501, true, not_implemented},
        {"gzip, then chunked on a line of its own", coded({"gzip", "chunked"}), 501, true, not_implemented},
        {"deflate, chunked", coded({"deflate,chunked"}), 501, true, not_implemented},
        {"identity", coded({"identity"}), 400, true, bad_request},
        {"deflate", coded({"deflate"}), 400, true, bad_request},
        {"chunked, gzip", coded({"chunked, gzip"}), 400, true, bad_request},
        {"chunked, then gzip on a line of its own", coded({"chunked", "gzip"}), 400, true, bad_request},
        {"chunked twice", coded({"chunked, chunked"}), 400, true, bad_request},
        {"chunked in HTTP/1.0 ends the connection", coded({"chunked"}, "HTTP/1.0"), 200, true, R"({"success":true})"},
    };
    return cases;
}

// Each case is sent on a new connection; the loop is timed so that the rate-limited log lines can
// be bounded by the seconds it took.
TEST_F(listener_refusals, each_raw_request_gets_its_status_and_the_guard_logs_why_once_a_second) {
    const auto started = std::chrono::steady_clock::now();
    for (const auto& c : request_cases()) {
        SCOPED_TRACE(c.name);
        // The exchange reports the parsed status, the raw reply bytes and whether the service
        // closed the connection after replying.
        const auto reply = raw_http_exchange(port, c.request);
        EXPECT_EQ(reply.status, c.status) << reply.bytes;
        // A 101 reply switches protocols and carries no JSON body, so the content type and close
        // checks apply to every other status only.
        if (c.status != 101) {
            EXPECT_NE(reply.bytes.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << reply.bytes;
            EXPECT_EQ(reply.closed, c.closes) << reply.bytes;
        }
        // The size test comes first: with a reply shorter than the body, the start position would
        // wrap around and compare would throw instead of failing the expectation.
        if (!c.body.empty()) {
            EXPECT_TRUE(reply.bytes.size() >= c.body.size() &&
                        reply.bytes.compare(reply.bytes.size() - c.body.size(), c.body.size(), c.body) == 0)
                << reply.bytes;
        }
        // A refused version must be answered with the version the service does speak.
        if (c.status == 426) {
            EXPECT_NE(reply.bytes.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos) << reply.bytes;
        }
    }
    // duration_cast truncates: a loop of 2.7 s counts as 2, allowing 3 log lines per reason below.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // The service is stopped before the log is read, so the log holds every line it wrote.
    stop();

    const auto messages = log_messages(default_log_file);
    // Counts every log line containing the text, not only the first, so the bound below sees each
    // repeated line.
    const auto count = [&messages](const std::string& text) {
        return std::count_if(messages.begin(), messages.end(),
                             [&text](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    // The first refusal of each reason, its value cut and escaped.
    EXPECT_TRUE(has_message(messages, "http: refused a request with 400: no Host header")) << service.output();
    EXPECT_TRUE(has_message(messages,
                            "http: refused a request with 400: more than one Host header (localhost, evil.example)"));
    // The tab is escaped and the value cut to 64 characters with "..." after it, so a long foreign
    // value cannot fill the log line.
    EXPECT_TRUE(has_message(messages, "http: refused a request with 403: Host names another host (evil\\x09" +
                                          std::string(59, 'x') + "...)"));
    EXPECT_TRUE(has_message(messages, "http: refused a request with 403: Origin is not a page of this host "
                                      "(http://evil.example)"));
    EXPECT_TRUE(has_message(messages, "http: refused a request with 403: more than one Origin header "
                                      "(http://localhost, http://evil.example)"));
    // At most one line a second for each reason.
    for (const std::string reason : {"no Host header", "more than one Host header", "Host names another host",
                                     "Origin is not a page of this host", "more than one Origin header"}) {
        // The guard logs each reason at most once a second: one line at the start plus one for
        // each whole second the loop ran.
        EXPECT_LE(count(reason), 1 + seconds.count()) << reason;
    }
}

// The raw frame bytes sent after a successful upgrade, the close code the service must answer
// with, and whether those bytes go out one write per byte.
struct frame_case {
    std::string name;
    std::string frames;
    int close_code;
    // A command reply comes first; the client then closes with 1000.
    bool replied = false;
    bool byte_by_byte = false;
};

// 0x81 is a final text frame and 0x01 the first fragment of a text message; the frames are masked
// unless a third argument of false is given, as the unmasked case does.
std::string text(const std::string& payload, bool fin = true) { return client_frame(fin ? 0x81 : 0x01, payload); }
// Opcode 0 continues a fragmented message; 0x80 marks its last fragment.
std::string continuation(const std::string& payload, bool fin = true) {
    return client_frame(fin ? 0x80 : 0x00, payload);
}
// 0x88 is a final close frame; close_with puts the code and an optional reason in its payload.
std::string close_frame(const std::string& payload) { return client_frame(0x88, payload); }
std::string close_with(std::uint16_t code, const std::string& reason = "") {
    return close_frame(close_payload(code, reason));
}

// A command the service answers; "é" (C3 A9) in its serial lets a split fall inside a character.
const std::string command_head = R"({"command":"set_kvn_frc","payload":{"serial":"SIM)";
// The tail opens with both bytes of the character, so a split after its first byte lands inside
// it.
const std::string command_tail = "\xC3\xA9" R"(","value":500}})";
const std::string command = command_head + command_tail;

std::vector<frame_case> frame_cases() {
    // split_in_e ends on the first byte, C3, and after_e drops that byte and begins with A9, so
    // joined they make the whole command again.
    const std::string split_in_e = command_head + "\xC3";
    const std::string after_e = command_tail.substr(1);
    // The valid rows must be decoded across fragments, with a ping allowed between them, before
    // the reply and the client's 1000. Every invalid UTF-8 row must close with 1007, even when the
    // bad byte arrives in a later fragment or one byte per write.
    std::vector<frame_case> cases = {
        {"a valid command", text(command), 1000, true},
        {"a command split inside a character", text(split_in_e, false) + continuation(after_e), 1000, true},
        {"a command in three fragments with a ping between",
         text(command_head, false) + client_frame(0x89, "p") + continuation("\xC3", false) + continuation(after_e), 1000,
         true},
        {"a command sent a byte per write", text(command), 1000, true, true},
        {"text that is not UTF-8", text("{\"a\":\"\xFF\"}"), 1007, false},
        {"an overlong form", text("\xC0\xAF"), 1007, false},
        {"a surrogate", text("\xED\xA0\x80"), 1007, false},
        {"above U+10FFFF", text("\xF4\x90\x80\x80"), 1007, false},
        {"a message that ends inside a character", text(split_in_e), 1007, false},
        {"fragments that end inside a character", text(command_head, false) + continuation("\xC3"), 1007, false},
        {"a bad byte in a continuation", text(split_in_e, false) + continuation("\x28" + after_e), 1007, false},
        {"a bad first fragment fails before the message ends", text("\xFF", false), 1007, false},
        {"a bad byte sent a byte per write", text(split_in_e, false) + continuation("\x28" + after_e), 1007, false,
         true},
        {"a close without a code", close_frame(""), 1000, false},
        {"a close with a one-byte payload", close_frame("\x03"), 1002, false},
        {"a close with a UTF-8 reason", close_with(1000, "bye \xC3\xA9"), 1000, false},
        {"a close with a reason that is not UTF-8", close_with(1000, "bye \xC3"), 1007, false},
        {"an unmasked frame", client_frame(0x81, "hello", false), 1002, false},
        {"a reserved bit", client_frame(0xC1, "hello"), 1002, false},
        {"a continuation without a message", continuation("x"), 1002, false},
        {"a fragmented ping", client_frame(0x09, "p"), 1002, false},
        {"a reserved opcode", client_frame(0x83, "x"), 1002, false},
    };
    // Close codes the service accepts are echoed back unchanged, the application range up to 4999
    // included.
    for (const std::uint16_t code : {1000, 1001, 1002, 1003, 1007, 1008, 1011, 1012, 1014, 3000, 4999}) {
        cases.push_back({"a close with " + std::to_string(code) + " is echoed", close_with(code), code, false});
    }
    // Codes that may not appear in a close frame, below 1000, reserved, unassigned or above 4999,
    // are answered with 1002.
    for (const std::uint16_t code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2000, 2999, 5000, 65535}) {
        cases.push_back({"a close with " + std::to_string(code) + " may not be sent", close_with(code), 1002, false});
    }
    return cases;
}

// The same text the script waits for as its reply marker; finding it in any received text message
// counts as a reply.
bool has_command_reply(const std::vector<std::string>& texts) {
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string& t) { return t.find(R"("command":"set_kvn_frc")") != std::string::npos; });
}

TEST_F(listener_refusals, each_raw_frame_sequence_gets_its_close_code) {
    for (const auto& c : frame_cases()) {
        SCOPED_TRACE(c.name);
        // The script sends the frames and watches for the command's reply; after_reply stays empty
        // unless a reply is expected, in which case a close with 1000 is sent once it arrives and
        // the service must echo that code.
        websocket_script script{c.frames, c.byte_by_byte, R"("command":"set_kvn_frc")", ""};
        if (c.replied) {
            script.after_reply = close_with(1000);
        }
        const auto outcome = websocket_exchange(port, script);
        // The frames are only meaningful on an upgraded connection; without 101 the rest of the
        // case is not checked.
        ASSERT_EQ(outcome.upgrade_status, 101);
        EXPECT_EQ(outcome.close_code, c.close_code);
        EXPECT_EQ(has_command_reply(outcome.texts), c.replied);
        // The greeting came first on every connection: the close is the service's answer to the frames.
        ASSERT_FALSE(outcome.texts.empty());
        EXPECT_NE(outcome.texts.front().find(R"("type":"server_info")"), std::string::npos)
            << outcome.texts.front().substr(0, 80);
    }
}

// rfind at position 0 is a prefix test: only lines starting with "ws: client(" that also contain
// ") disconnected" are counted.
std::size_t websocket_disconnections(const std::vector<std::string>& messages) {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.rfind("ws: client(", 0) == 0 && m.find(") disconnected") != std::string::npos;
    }));
}

// The service refuses the message at its header and closes with 1009 while the client still
// writes: the close frame must reach it, and what it writes meanwhile must meet no reset.
TEST_F(listener_refusals, a_client_still_writing_a_refused_message_reads_the_close_and_an_orderly_end) {
    // Repeated because whether the close frame reaches the client, or a reset overtakes it,
    // depends on timing.
    constexpr int runs = 20;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The true argument makes the client answer the service's close; the false case below
        // leaves it unanswered.
        const auto outcome = write_oversized_message(port, true);
        ASSERT_EQ(outcome.upgrade_status, 101);
        EXPECT_EQ(outcome.close_code, 1009);
        // A zero errno on every write and read, and no pending socket error, mean the client's
        // unfinished writes were taken in and the connection ended without a reset.
        EXPECT_EQ(outcome.write_errno, 0) << std::strerror(outcome.write_errno);
        EXPECT_EQ(outcome.read_errno, 0) << std::strerror(outcome.read_errno);
        EXPECT_EQ(outcome.socket_error, 0) << std::strerror(outcome.socket_error);
        EXPECT_TRUE(outcome.ended);
    }
    stop();
    // Each of the runs must be logged as a disconnection exactly once: none missed and none
    // counted twice.
    EXPECT_EQ(websocket_disconnections(log_messages(default_log_file)), static_cast<std::size_t>(runs));
}

TEST_F(listener_refusals, a_refused_client_that_never_closes_is_dropped_after_the_linger_time) {
    // Here the client never sends its own close and keeps writing, so only the service's linger
    // time ends the connection.
    const auto outcome = write_oversized_message(port, false);
    ASSERT_EQ(outcome.upgrade_status, 101);
    EXPECT_EQ(outcome.close_code, 1009);
    // The service ended its side at once and went on reading until the linger time was up: 2 s
    // from the close frame, which follows the announcement.
    EXPECT_TRUE(outcome.ended);
    // At least two writes after the service ended its side show the service went on reading them
    // instead of resetting the connection.
    EXPECT_GE(outcome.writes_after_end, 2);
    // 1900 ms instead of 2 s leaves room for timer slack on the client's side of the measurement.
    EXPECT_GE(outcome.dropped_after, std::chrono::milliseconds(1900));
    // Well before the 5 s a closing handshake may take, with room for a loaded machine.
    EXPECT_LT(outcome.dropped_after, std::chrono::milliseconds(4500));
    stop();
    // The single connection of this test is logged as a disconnection once.
    EXPECT_EQ(websocket_disconnections(log_messages(default_log_file)), 1U);
}

}  // namespace
