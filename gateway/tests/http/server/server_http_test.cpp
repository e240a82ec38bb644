// The server against real clients: curl, python's http.client and raw sockets.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/server/client_tools.hpp"
#include "http/server/test_server.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using morvex::gateway::http::testing::python;
using morvex::gateway::http::testing::raw_exchange;
using morvex::gateway::http::testing::run_command;
using morvex::gateway::http::testing::test_server;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The single quotes make the shell pass characters such as ? and & in the target to curl
// unchanged.
std::string url(std::uint16_t port, const std::string& target) {
    return "'http://127.0.0.1:" + std::to_string(port) + target + "'";
}

// The part after the blank line of the first reply.
std::string body_of(const std::string& reply) {
    const auto end = reply.find("\n\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 2);
}

struct route_case {
    std::string name;
    std::string arguments;  // curl arguments, {url} for the target
    std::string target;
    std::string status_line;
    std::string body;
};

// Each row checks the status line, a JSON content type, a Content-Length equal to the expected
// body's byte count and the body itself; for /ok the body {"ok":true} is 11 bytes.
TEST(http_server, routes_parameters_and_error_replies) {
    test_server server;
    const std::vector<route_case> cases = {
        {"query and path parameters decoded, path wins", "", "/items/AB%20C%2F1/measurement?serial=q&name=a+b%21",
         "HTTP/1.1 200 OK",
         R"({"params":{"name":"a b!","serial":"AB C/1"},"path":"/items/AB C/1/measurement"})"},
        {"an empty segment is a parameter", "", "/items//measurement", "HTTP/1.1 200 OK",
         R"({"params":{"serial":""},"path":"/items//measurement"})"},
        {"a missing parameter reads empty, the query alone", "", "/ok?pretty=true", "HTTP/1.1 200 OK", R"({"ok":true})"},
        {"no route for GET", "", "/nothing", "HTTP/1.1 404 Not Found", R"({"error":"E404"})"},
        {"no case folding", "", "/OK", "HTTP/1.1 404 Not Found", R"({"error":"E404"})"},
        {"no trailing-slash folding", "", "/ok/", "HTTP/1.1 404 Not Found", R"({"error":"E404"})"},
        {"POST to a GET route", "-X POST -d x", "/ok", "HTTP/1.1 501 Not Implemented", R"({"error":"E501"})"},
        {"other methods", "-X DELETE", "/nothing", "HTTP/1.1 501 Not Implemented", R"({"error":"E501"})"},
        {"a handler that throws", "", "/throws", "HTTP/1.1 500 Internal Server Error", R"({"error":"E500"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // curl -i prints the head with the body, and sed drops the carriage return at each line
        // end so the matchers below use plain line feeds.
        const auto reply = run_command("curl -s -i --max-time 10 " + c.arguments + " " + url(server.port(), c.target) +
                                       " | sed 's/\\r$//'")
                               .output;
        EXPECT_THAT(reply, StartsWith(c.status_line + "\n"));
        EXPECT_THAT(reply, HasSubstr("\nContent-Type: application/json\n"));
        EXPECT_THAT(reply, HasSubstr("\nContent-Length: " + std::to_string(c.body.size()) + "\n"));
        EXPECT_EQ(body_of(reply), c.body);
    }
}

// The value of one header of a raw reply, "" when it has none.
std::string header_value(const std::string& reply, const std::string& name) {
    // Only the head is searched, so body text cannot match. Requiring \r\n before the name keeps a
    // header whose name merely ends with it from matching.
    const auto head = reply.substr(0, reply.find("\r\n\r\n"));
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return {};
    }
    // Skips the \r\n before the name and the ": " after it: with "\r\nContent-Length: 11" found at
    // at, begin is at + 14 + 4 and points at "11".
    const auto begin = at + name.size() + 4;
    return head.substr(begin, head.find("\r\n", begin) - begin);
}

struct head_method_case {
    std::string name;
    std::string target;
    std::string headers;  // more header lines, each ending in \r\n
    std::string get_status_line;
    std::string head_status_line;
    bool kept_alive;  // whether the HEAD's connection stays open for the request after it
};

// A HEAD answer states the Content-Length of the GET's body (none where the GET has none) and
// sends no byte of it: the next reply on the connection starts right after its head.
TEST(http_server, head_answers_state_the_get_length_and_send_no_body) {
    test_server server;
    const std::string upgrade =
        "Upgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    // This makes the head larger than the 16 KiB head limit checked below, so the GET and the HEAD
    // both get 431.
    const std::string huge_header = "X-Fill: " + std::string(17 * 1024, 'a') + "\r\n";
    const std::vector<head_method_case> cases = {
        {"a route", "/ok", "", "HTTP/1.1 200 OK", "HTTP/1.1 200 OK", true},
        {"a route with parameters", "/items/S1/measurement?x=1", "", "HTTP/1.1 200 OK", "HTTP/1.1 200 OK", true},
        {"no route", "/nothing", "", "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found", true},
        {"a POST-only route", "/body", "", "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found", true},
        {"the WebSocket path", "/w", "", "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found", true},
        {"a handler that throws", "/throws", "", "HTTP/1.1 500 Internal Server Error",
         "HTTP/1.1 500 Internal Server Error", true},
        {"a second Host", "/ok", "Host: other\r\n", "HTTP/1.1 400 Bad Request", "HTTP/1.1 400 Bad Request", false},
        {"a head too large", "/ok", huge_header, "HTTP/1.1 431 Request Header Fields Too Large",
         "HTTP/1.1 431 Request Header Fields Too Large", false},
        // Only a GET is upgraded; its 101 has no length.
        {"a WebSocket upgrade", "/w", upgrade, "HTTP/1.1 101 Switching Protocols", "HTTP/1.1 404 Not Found", false},
    };
    // Sent behind every GET and HEAD on the same connection; its Connection: close ends the
    // exchange once it is answered.
    const std::string next_request = "GET /ok HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    // Its reply on a fresh connection is the exact text expected after a kept-alive HEAD, so any
    // body byte the HEAD sent would break the comparison.
    const std::string next_reply = raw_exchange(server.port(), next_request);
    ASSERT_THAT(next_reply, StartsWith("HTTP/1.1 200 OK\r\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rest = c.target + " HTTP/1.1\r\nHost: localhost\r\n" + c.headers + "\r\n";
        // Both requests go in one send, so the GET's reply is followed by the /ok reply, or by
        // <closed> where the GET ended the connection.
        const auto get = raw_exchange(server.port(), "GET " + rest + next_request);
        ASSERT_THAT(get, StartsWith(c.get_status_line + "\r\n"));
        const auto get_length = header_value(get, "Content-Length");
        if (!get_length.empty()) {
            // Takes Content-Length bytes after the head; a reply cut short leaves fewer bytes,
            // which the next check catches.
            const auto body = get.substr(get.find("\r\n\r\n") + 4, std::stoul(get_length));
            EXPECT_EQ(body.size(), std::stoul(get_length));
            EXPECT_THAT(body, StartsWith("{"));
        }

        const auto head = raw_exchange(server.port(), "HEAD " + rest + next_request);
        const auto head_end = head.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos) << head;
        EXPECT_THAT(head, StartsWith(c.head_status_line + "\r\n"));
        EXPECT_EQ(header_value(head, "Content-Type"), "application/json");
        // Where the GET had no Content-Length, as with the 101, the HEAD must have none either,
        // and both compare as an empty string.
        EXPECT_EQ(header_value(head, "Content-Length"), get_length);
        // Everything after the HEAD's head must be the next reply verbatim, or only <closed> where
        // the HEAD's refusal closed the connection.
        EXPECT_EQ(head.substr(head_end + 4), c.kept_alive ? next_reply : "<closed>");
    }
}

// One http.client connection sends three GETs and a HEAD. The script prints status, reason,
// headers and body lengths, and collects socket objects to count the connections used.
TEST(http_server, keep_alive_reuses_one_connection_with_http_client) {
    test_server server;
    const auto result = python(server.port(), R"(
import http.client, os
conn = http.client.HTTPConnection("127.0.0.1", int(os.environ["PORT"]), timeout=5)
sockets = set()
for target in ["/ok", "/nothing", "/items/S1/measurement"]:
    conn.request("GET", target)
    reply = conn.getresponse()
    body = reply.read()
    sockets.add(id(conn.sock))
    print(reply.status, reply.reason, reply.getheader("Content-Type"), reply.getheader("Content-Length"), len(body))
conn.request("HEAD", "/ok")
reply = conn.getresponse()
print(reply.status, reply.reason, reply.getheader("Content-Length"), len(reply.read()))
print("connections", len(sockets))
)");
    const std::string item = R"({"params":{"serial":"S1"},"path":"/items/S1/measurement"})";
    const auto size = std::to_string(item.size());
    // The 404 body {"error":"E404"} is 16 bytes. The HEAD line shows Content-Length 11 with 0
    // bytes read, and a single socket shows that all four requests shared one connection.
    EXPECT_EQ(result.output, "200 OK application/json 11 11\n"
                             "404 Not Found application/json 16 16\n"
                             "200 OK application/json " + size + " " + size + "\n"
                             "200 OK 11 0\n"
                             "connections 1\n");
}

// Three requests in one send must be answered in the order sent, so the positions of A's body, the
// 404 and B's body in the reply stream must increase.
TEST(http_server, pipelined_requests_are_answered_in_order) {
    test_server server;
    const auto reply = raw_exchange(server.port(),
                                    "GET /items/A/measurement HTTP/1.1\r\nHost: localhost\r\n\r\n"
                                    "GET /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n"
                                    "GET /items/B/measurement HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    const auto a = reply.find(R"("serial":"A")");
    const auto missing = reply.find("404 Not Found");
    const auto b = reply.find(R"("serial":"B")");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(missing, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, missing);
    EXPECT_LT(missing, b);
    // Only the last request asks to close, so the reply carries Connection: close and the server
    // then ends the connection.
    EXPECT_THAT(reply, HasSubstr("Connection: close\r\n"));
    EXPECT_THAT(reply, ::testing::EndsWith("<closed>"));
}

// An HTTP/1.0 request without keep-alive gets an HTTP/1.1 status line and Connection: close, then
// a close. Asking for keep-alive leaves the connection open past the 0.5 s wait.
TEST(http_server, http_1_0_and_connection_close) {
    test_server server;
    const auto plain = raw_exchange(server.port(), "GET /ok HTTP/1.0\r\n\r\n");
    EXPECT_EQ(plain,
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
              "{\"ok\":true}<closed>");
    const auto kept = raw_exchange(server.port(), "GET /ok HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 0.5);
    EXPECT_THAT(kept, HasSubstr("Connection: keep-alive\r\n"));
    EXPECT_THAT(kept, ::testing::EndsWith("<open>"));
    const auto closed = raw_exchange(server.port(), "GET /ok HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(closed, HasSubstr("Connection: close\r\n"));
    EXPECT_THAT(closed, ::testing::EndsWith("{\"ok\":true}<closed>"));
}

// curl sends 5000 bytes of 'a' with Expect: 100-continue, so the stream starts with the interim
// 100 Continue. The /body reply shows 16 of those bytes and the size.
TEST(http_server, request_bodies_expect_continue_and_chunked) {
    test_server server;
    const auto expect = run_command("head -c 5000 /dev/zero | tr '\\0' a | curl -s -i --max-time 10 -H 'Expect: 100-continue' "
                                    "--data-binary @- " + url(server.port(), "/body") + " | sed 's/\\r$//'")
                            .output;
    EXPECT_THAT(expect, StartsWith("HTTP/1.1 100 Continue\n"));
    EXPECT_THAT(expect, HasSubstr(R"({"head":"aaaaaaaaaaaaaaaa","size":5000})"));
    // 300000 bytes of 'b' sent chunked, below the 1 MiB body limit, must arrive whole.
    const auto chunked = run_command("head -c 300000 /dev/zero | tr '\\0' b | curl -s -i --max-time 10 "
                                     "-H 'Transfer-Encoding: chunked' --data-binary @- " +
                                     url(server.port(), "/body") + " | sed 's/\\r$//'")
                             .output;
    EXPECT_THAT(chunked, StartsWith("HTTP/1.1 200 OK\n"));
    EXPECT_THAT(chunked, HasSubstr(R"("size":300000)"));
}

struct limit_case {
    std::string name;
    std::string request;
    std::string expected_start;
    // True when the reply must carry Connection: close and end with <closed>; false when the
    // connection must still be open after the wait.
    bool closes;
};

// Pads X-Fill so the whole head, blank line included, is exactly head_size bytes; head_size must
// be at least the length of start plus end.
std::string with_header_of(std::size_t head_size) {
    const std::string start = "GET /ok HTTP/1.1\r\nHost: localhost\r\nX-Fill: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(head_size - start.size() - end.size(), 'f') + end;
}

TEST(http_server, bounded_input_is_refused_with_an_error_reply_and_a_close) {
    test_server server;
    // 600 KiB per chunk: two chunks make 1228800 bytes, more than the 1048576 of 1 MiB, though
    // neither alone is.
    const std::string big_chunk = std::string(600 * 1024, 'c');
    // Chunk sizes go in hexadecimal, so 614400 is written as 96000.
    auto hex = [](std::size_t n) {
        char text[32];
        std::snprintf(text, sizeof(text), "%zx", n);
        return std::string(text);
    };
    // Rows bracket each limit. A head of exactly 16384 bytes is served and one of 16385 gets 431.
    // A declared length of 1048577 gets 413 from the head alone, with two body bytes and no Host
    // header. A body of exactly 1048576 bytes is served.
    const std::vector<limit_case> cases = {
        {"head of exactly 16 KiB", with_header_of(16 * 1024), "HTTP/1.1 200 OK\r\n", false},
        {"head over 16 KiB", with_header_of(16 * 1024 + 1), "HTTP/1.1 431 Request Header Fields Too Large\r\n", true},
        {"huge head", with_header_of(200 * 1024), "HTTP/1.1 431 Request Header Fields Too Large\r\n", true},
        {"declared body over 1 MiB", "POST /body HTTP/1.1\r\nContent-Length: 1048577\r\n\r\nxx",
         "HTTP/1.1 413 Payload Too Large\r\n", true},
        {"body of exactly 1 MiB",
         "POST /body HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1048576\r\n\r\n" + std::string(1024 * 1024, 'd'),
         "HTTP/1.1 200 OK\r\n",
         false},
        {"chunked body over 1 MiB",
         "POST /body HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(big_chunk.size()) + "\r\n" + big_chunk +
             "\r\n" + hex(big_chunk.size()) + "\r\n" + big_chunk + "\r\n0\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\n", true},
        {"malformed request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", true},
        {"malformed header", "GET /ok HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", true},
        {"bad chunk size", "POST /body HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 Bad Request\r\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = raw_exchange(server.port(), c.request, 1.0);
        EXPECT_THAT(reply, StartsWith(c.expected_start));
        EXPECT_THAT(reply, HasSubstr("Content-Type: application/json\r\n"));
        if (c.closes) {
            // "HTTP/1.1 " is 9 characters, so the next 3 are the status digits: a 431 line expects
            // the body {"error":"E431"}.
            const auto status = c.expected_start.substr(9, 3);
            EXPECT_THAT(reply, HasSubstr("Connection: close\r\n"));
            EXPECT_THAT(reply, ::testing::EndsWith("{\"error\":\"E" + status + "\"}<closed>"));
        } else {
            // The 1 s wait ended with the server silent, so the connection stayed open.
            EXPECT_THAT(reply, ::testing::EndsWith("<open>"));
        }
    }
}

// With a 300 ms timeout, two connections must be closed well inside the 5 s wait. One sends a head
// cut off mid-line. The other sends empty bytes, which raw_exchange replaces with one line feed.
TEST(http_server, a_connection_without_a_whole_request_is_closed_after_the_timeout) {
    test_server server(std::chrono::milliseconds(300));
    EXPECT_EQ(raw_exchange(server.port(), "GET /ok HTTP/1.1\r\nHost: loc", 5.0), "<closed>");
    EXPECT_EQ(raw_exchange(server.port(), "", 5.0), "<closed>");
}

// 700 silent connections, 300 of which start a head and stall, must not stop a fresh request from
// being answered within its 10 s timeout.
TEST(http_server, a_flood_of_idle_connections_does_not_keep_others_out) {
    test_server server;
    const auto result = python(server.port(), R"(
import http.client, os, socket
port = int(os.environ["PORT"])
idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(700)]
for s in idle[:300]:
    s.sendall(b"GET /ok HTTP/1.1\r\nX-Slow: ")
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
conn.request("GET", "/ok")
reply = conn.getresponse()
print(reply.status, reply.read().decode())
)");
    EXPECT_EQ(result.output, "200 {\"ok\":true}\n");
}

// Each row gives the status for one header set on a real connection; a space before a colon or
// before the first header name makes the head malformed and gets 400.
TEST(http_server, requests_for_other_hosts_or_from_foreign_pages_are_refused) {
    test_server server;
    struct guard_case {
        std::string version;
        std::string headers;
        int status;
    };
    const std::vector<guard_case> cases = {
        {"HTTP/1.1", "", 400},
        {"HTTP/1.0", "", 200},
        {"HTTP/1.1", "Host: localhost\r\n", 200},
        {"HTTP/1.1", "Host: LOCALHOST:11395\r\n", 200},
        {"HTTP/1.1", "Host: 127.0.0.1:80\r\n", 200},
        {"HTTP/1.1", "Host: [::1]:11395\r\n", 200},
        {"HTTP/1.1", "Host: evil.example\r\n", 403},
        {"HTTP/1.1", "Host: localhost.evil.example\r\n", 403},
        {"HTTP/1.1", "Host: 127.0.0.1.nip.io\r\n", 403},
        {"HTTP/1.1", "Host: 192.168.1.4:11395\r\n", 403},
        {"HTTP/1.1", "Host: [::1]x80\r\n", 403},
        {"HTTP/1.1", "Host: localhost.\r\n", 403},
        {"HTTP/1.1", "Host: 127.0.0.1.evil\r\n", 403},
        {"HTTP/1.1", "Host: localhost\r\nHost: evil.example\r\n", 400},
        {"HTTP/1.1", "Host: localhost\r\nHost: localhost\r\n", 400},
        {"HTTP/1.0", "Host: localhost\r\nHost: evil.example\r\n", 400},
        {"HTTP/1.1", "Host : evil.example\r\n", 400},
        {"HTTP/1.1", "Host: localhost\r\nHost : evil.example\r\n", 400},
        {"HTTP/1.1", "Host: localhost\r\nAccept : */*\r\n", 400},
        {"HTTP/1.1", " Host: localhost\r\n", 400},
        {"HTTP/1.1", "Host: localhost\r\nOrigin: http://localhost:3000\r\n", 200},
        {"HTTP/1.1", "Host: localhost\r\nOrigin: https://127.0.0.1\r\n", 200},
        {"HTTP/1.1", "Host: localhost\r\nOrigin: http://[::1]:8080\r\n", 200},
        {"HTTP/1.0", "Origin: http://localhost\r\n", 200},
        {"HTTP/1.1", "Host: localhost\r\nOrigin: http://evil.example\r\n", 403},
        {"HTTP/1.1", "Host: localhost\r\nOrigin: null\r\n", 403},
        {"HTTP/1.1", "Host: localhost\r\nOrigin: file://\r\n", 403},
        {"HTTP/1.1", "Host: localhost\r\nOrigin: http://attacker.test\r\n", 403},
        {"HTTP/1.1", "Host: localhost\r\nOrigin: http://localhost\r\nOrigin: http://evil.example\r\n", 403},
        {"HTTP/1.1", "Host: localhost\r\nOrigin: http://localhost\r\nOrigin: http://localhost\r\n", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + " " + c.headers);
        // Kept alive unless refused as malformed, so the end of the exchange tells which.
        const auto reply = raw_exchange(server.port(), "GET /ok " + c.version + "\r\n" + c.headers +
                                                           (c.version == "HTTP/1.0" ? "Connection: keep-alive\r\n" : "") +
                                                           "\r\n", 0.5);
        EXPECT_THAT(reply, StartsWith("HTTP/1.1 " + std::to_string(c.status) + " "));
        if (c.status == 403) {
            // A 403 reply carries a JSON body naming its status.
            EXPECT_THAT(reply, HasSubstr("\r\n\r\n{\"error\":\"E403\"}"));
        }
        EXPECT_THAT(reply, ::testing::EndsWith(c.status == 400 ? "<closed>" : "<open>"));
    }
}

TEST(http_server, guard_refusals_are_logged_at_info_with_the_value_cut_once_a_second_per_reason) {
    // Made before the server's worker starts and ended after it stops, so the two threads never
    // meet on the logger unordered.
    morvex::testing::log_capture capture;
    test_server server;
    // 100 letters then .example; the logged value is cut to its first 64 characters followed by
    // ..., as the expected line below shows.
    const std::string long_host = std::string(100, 'e') + ".example";
    const auto started = std::chrono::steady_clock::now();
    // Twenty refusals for the same reason, each on its own connection.
    for (int i = 0; i < 20; ++i) {
        raw_exchange(server.port(), "GET /ok HTTP/1.1\r\nHost: " + long_host + "\r\nConnection: close\r\n\r\n");
    }
    // The time the twenty took bounds how many one-a-second lines may appear.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Two Origins with the foreign one first are refused as repeated Origins with both values
    // joined, not as a foreign Origin.
    raw_exchange(server.port(), "GET /ok HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n"
                                "Origin: http://localhost\r\nConnection: close\r\n\r\n");
    // No Host in HTTP/1.1 gives the 400 line.
    raw_exchange(server.port(), "GET /ok HTTP/1.1\r\nConnection: close\r\n\r\n");
    const auto lines = capture.lines();
    // Lines at info that hold the text.
    const auto with = [&lines](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            // rfind at position 0 tests only whether the line starts with "[info] ".
            return line.rfind("[info] ", 0) == 0 && line.find(text) != std::string::npos;
        });
    };
    const std::string foreign =
        "http: refused a request with 403: Host names another host (" + std::string(64, 'e') + "...)";
    EXPECT_GE(with(foreign), 1) << ::testing::PrintToString(lines);
    // One line a second at most: twenty refusals within a few seconds leave a few lines.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Seconds are truncated: twenty refusals taking 2.9 s count as 2 and allow at most 3 lines for
    // this reason.
    EXPECT_LE(with("Host names another host"), 1 + seconds);
    EXPECT_LT(with("Host names another host"), 20);
    // The other two reasons have their own seconds, so each single refusal is logged exactly once.
    EXPECT_EQ(with("http: refused a request with 403: more than one Origin header "
                   "(http://evil.example, http://localhost)"),
              1);
    EXPECT_EQ(with("http: refused a request with 400: no Host header"), 1);
}

TEST(http_server, listens_on_loopback_only_and_refuses_a_port_in_use) {
    test_server server;
    const auto port = std::to_string(server.port());
    const auto listeners = run_command("ss -ltnH 'sport = :" + port + "'").output;
    EXPECT_THAT(listeners, HasSubstr("127.0.0.1:" + port));
    EXPECT_THAT(listeners, Not(HasSubstr("0.0.0.0:" + port)));
    EXPECT_THAT(listeners, Not(HasSubstr("*:" + port)));

    // A second server on the same port fails to start, is not running, and stop on it returns
    // normally.
    morvex::gateway::http::server::server second;
    second.config.port = server.port();
    EXPECT_FALSE(second.start());
    EXPECT_FALSE(second.running());
    second.stop();

    // Stopping twice is allowed; afterwards curl gets no response, which %{http_code} prints as
    // 000.
    server.raw().stop();
    server.raw().stop();
    EXPECT_FALSE(server.raw().running());
    EXPECT_THAT(run_command("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:" + port + "/ok").output, "000");
}

}  // namespace
