// The WebSocket rules the server holds clients to: the close codes it accepts and answers with,
// and the upgrade requests it refuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "http/server/websocket_close.hpp"
#include "http/server/websocket_frame.hpp"
#include "http/server/websocket_handshake.hpp"

namespace {

namespace websocket = morvex::gateway::http::server::websocket;
using morvex::gateway::http::server::request;
using morvex::gateway::http::server::response;

// Puts the code in network byte order, high byte first, and then the reason. For example, 1009
// gives the bytes 0x03 0xF1.
std::string close_payload(std::uint16_t code, const std::string& reason = "") {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

TEST(websocket_close, answers_a_client_close_with_its_code_or_the_fault_in_it) {
    struct close_case {
        std::string name;
        std::string payload;
        std::uint16_t reply;
    };
    // An empty payload is answered with 1000. A single byte is too short for a code and gets 1002,
    // and a reason that is not UTF-8 gets 1007. The code is judged before the reason, so 1005 with
    // a bad reason still gets 1002.
    std::vector<close_case> cases = {
        {"no payload", "", 1000},
        {"one byte", std::string(1, '\x03'), 1002},
        {"a reason in UTF-8", close_payload(1000, "bye \xC3\xA9"), 1000},
        {"a reason that is not UTF-8", close_payload(1000, "bye \xC3"), 1007},
        {"a bad reason behind a bad code", close_payload(1005, "\xFF"), 1002},
    };
    // Codes a client may send are echoed back: the listed 1000-range codes and the range 3000 to
    // 4999, checked at both ends.
    for (const std::uint16_t code : {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 3000, 3999,
                                     4000, 4999}) {
        cases.push_back({"code " + std::to_string(code), close_payload(code), code});
    }
    // Reserved, unassigned and out-of-range codes are all answered with 1002, including 1005, 1006
    // and 1015, the codes that stand for no code.
    for (const std::uint16_t code : {0, 1, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999, 5000, 65535}) {
        cases.push_back({"code " + std::to_string(code), close_payload(code), 1002});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(websocket::close_reply_code(c.payload), c.reply) << c.name;
    }
}

TEST(websocket_close, never_writes_a_code_that_stands_for_no_code) {
    for (const std::uint16_t code : {1005, 1006, 1015}) {
        // For these three codes the close frame is sent with an empty payload. Any other code is
        // written as two payload bytes, so 1007 becomes 0x03 0xEF.
        EXPECT_EQ(websocket::make_close_frame(code), std::string("\x88\x00", 2)) << code;
    }
    EXPECT_EQ(websocket::make_close_frame(1007), std::string("\x88\x02\x03\xEF", 4));
}

// Builds a minimal acceptable upgrade. Names listed in without drop base headers, and extra
// headers are appended after the base ones. So a changed value takes both a drop and an extra,
// while an extra alone makes a duplicate header.
request upgrade(const std::vector<std::pair<std::string, std::string>>& extra, int minor = 1,
                const std::vector<std::string>& without = {}) {
    request req;
    req.method = "GET";
    req.http_minor = minor;
    const std::vector<std::pair<std::string, std::string>> base = {{"host", "localhost"},
                                                                   {"upgrade", "websocket"},
                                                                   {"connection", "Upgrade"},
                                                                   {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                                                   {"sec-websocket-version", "13"}};
    for (const auto& header : base) {
        bool dropped = false;
        for (const auto& name : without) {
            dropped = dropped || name == header.first;
        }
        if (!dropped) {
            req.headers.push_back(header);
        }
    }
    req.headers.insert(req.headers.end(), extra.begin(), extra.end());
    return req;
}

TEST(websocket_handshake, refuses_a_bad_key_an_old_http_version_or_another_websocket_version) {
    struct upgrade_case {
        std::string name;
        request req;
        int status;
    };
    // upgrade_refusal returns 0 for an acceptable request and otherwise the status to answer with.
    // It gives 400 for an old HTTP version, a missing upgrade token, or a missing, malformed or
    // repeated key or version, and 426 for any version other than 13, even a list that contains
    // 13.
    const std::vector<upgrade_case> cases = {
        {"a valid upgrade", upgrade({}), 0},
        {"a later HTTP version", [] { auto r = upgrade({}); r.http_major = 2; r.http_minor = 0; return r; }(), 0},
        {"HTTP/1.0", upgrade({}, 0), 400},
        {"no upgrade token in Connection", upgrade({{"connection", "keep-alive"}}, 1, {"connection"}), 400},
        {"no key", upgrade({}, 1, {"sec-websocket-key"}), 400},
        {"a key of 10 bytes", upgrade({{"sec-websocket-key", "dGhlIHNhbXBsZQ=="}}, 1, {"sec-websocket-key"}), 400},
        {"a key of 17 bytes",
         upgrade({{"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZTE="}}, 1, {"sec-websocket-key"}), 400},
        {"a key of 24 characters that is not base64",
         upgrade({{"sec-websocket-key", "dGhlIHNhbXBsZSBub25j*Q=="}}, 1, {"sec-websocket-key"}), 400},
        {"a key without its padding",
         upgrade({{"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ"}}, 1, {"sec-websocket-key"}), 400},
        {"two keys", upgrade({{"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}}), 400},
        {"no version", upgrade({}, 1, {"sec-websocket-version"}), 400},
        {"two versions", upgrade({{"sec-websocket-version", "13"}}), 400},
        {"version 8", upgrade({{"sec-websocket-version", "8"}}, 1, {"sec-websocket-version"}), 426},
        {"version 14", upgrade({{"sec-websocket-version", "14"}}, 1, {"sec-websocket-version"}), 426},
        {"a list of versions", upgrade({{"sec-websocket-version", "13, 8"}}, 1, {"sec-websocket-version"}), 426},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(websocket::upgrade_refusal(c.req), c.status) << c.name;
    }
    // Whitespace around the key is tolerated.
    EXPECT_TRUE(websocket::is_valid_key(" dGhlIHNhbXBsZSBub25jZQ== "));
    EXPECT_EQ(websocket::accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(websocket_handshake, a_version_refusal_names_the_version_spoken_here) {
    response reply;
    reply.status = 426;
    reply.body = R"({"error":"Upgrade Required"})";
    // The reply is compared byte for byte. Content-Length 28 is the length of the body, and only
    // the 426 names Sec-WebSocket-Version, as the 400 check below confirms.
    EXPECT_EQ(websocket::refusal_reply(reply),
              "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nContent-Type: application/json\r\n"
              "Content-Length: 28\r\nConnection: close\r\n\r\n{\"error\":\"Upgrade Required\"}");
    reply.status = 400;
    EXPECT_EQ(websocket::refusal_reply(reply).find("Sec-WebSocket-Version"), std::string::npos);
}

}  // namespace
