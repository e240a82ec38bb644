// The WebSocket side of the server against python3-websockets clients.

#include <cstdio>
#include <future>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/server/client_tools.hpp"
#include "http/server/test_server.hpp"

namespace {

using morvex::gateway::http::testing::test_server;
using morvex::gateway::http::testing::ws_scenario;
using events = test_server::ws_events;
using ::testing::HasSubstr;

TEST(websocket_server, echoes_joins_fragments_answers_pings_and_closes_once) {
    test_server server;
    const auto result = ws_scenario(server.port(), "echo");
    EXPECT_EQ(result.output, "echo: hello\necho: fragmented\npong\nclosed: 1000\n");
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 1; }));
    const auto seen = server.events();
    ASSERT_EQ(seen.opened.size(), 1u);
    EXPECT_EQ(seen.opened[0].path, "/some/path");
    EXPECT_EQ(seen.opened[0].params, (std::map<std::string, std::string>{{"name", "a b"}, {"x", "A"}}));
    EXPECT_EQ(seen.messages, (std::vector<std::string>{"hello", "fragmented", "close-me"}));
    EXPECT_EQ(seen.closed[0], seen.last_channel->id());
    EXPECT_FALSE(seen.last_channel->is_connected());
    EXPECT_FALSE(seen.last_channel->send("late"));
}

TEST(websocket_server, incoming_messages_are_bounded) {
    test_server server;
    EXPECT_EQ(ws_scenario(server.port(), "at_limit").output, "echo length: 65536\n");
    EXPECT_EQ(ws_scenario(server.port(), "oversized").output, "closed: 1009\n");
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 2; }));
    EXPECT_EQ(server.events().messages.size(), 1u);
}

// A raw client that announces a 16 MiB message, writes 64 KiB of it at a time for 300 ms, then
// sends its close frame and ends its side (or, with "stay", keeps the socket open and writes a
// byte every 50 ms until a write fails, for 30 s at most); it prints what its writes and reads
// met, and with "stay" when its writes failed: seconds since the announcement, seconds since
// the server's end of stream arrived, and the writes that went out after it.
const char* const oversized_writer = R"(
import os, socket, struct, sys, threading, time
stay = len(sys.argv) > 1
s = socket.create_connection(("127.0.0.1", int(os.environ["PORT"])), timeout=10)
s.sendall(b"GET /w HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
data = b""
while b"\r\n\r\n" not in data:
    data += s.recv(4096)
data = data.split(b"\r\n\r\n", 1)[1]
# Read all along, so that the end of stream is seen when it arrives, however long the writes take.
read = {"data": data, "error": None, "ended": None}
def read_to_end():
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                read["ended"] = time.monotonic()
                break
            read["data"] += chunk
    except OSError as error:
        read["error"] = error
reader = threading.Thread(target=read_to_end)
reader.start()
write_error = None
announced = time.monotonic()
try:
    s.sendall(b"\x81\xff" + struct.pack(">Q", 16 << 20) + b"\x01\x02\x03\x04")
    end = time.monotonic() + 0.3
    while time.monotonic() < end:
        s.sendall(b"m" * 65536)
        time.sleep(0.002)
    if not stay:
        s.sendall(b"\x88\x82\x00\x00\x00\x00\x03\xe8")
        s.shutdown(socket.SHUT_WR)
except OSError as error:
    write_error = error
reader.join()
data, read_error, ended = read["data"], read["error"], read["ended"]
close = data.find(b"\x88\x02")
print("write:", type(write_error).__name__ if write_error else "ok")
print("read:", type(read_error).__name__ if read_error else "end")
print("close:", struct.unpack(">H", data[close + 2:close + 4])[0] if close >= 0 else None)
if stay and ended is not None:
    writes = 0
    try:
        while time.monotonic() < ended + 30:
            s.send(b"m")
            writes += 1
            time.sleep(0.05)
        print("still open")
    except OSError:
        now = time.monotonic()
        print("dropped: %.3f %.3f %d" % (now - announced, now - ended, writes))
)";

TEST(websocket_server, a_client_still_writing_a_refused_message_reads_the_close_and_an_orderly_end) {
    test_server server;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(morvex::gateway::http::testing::python(server.port(), oversized_writer).output,
                  "write: ok\nread: end\nclose: 1009\n");
    }
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 5; }));
}

// The linger time is 2 s. The server's end of stream arrives as it begins to linger, so the drop
// comes 2 s after it and the time to notice: 1.5 s more leaves room for a loaded sanitizer build,
// which twice the linger time (or the 5 s of a closing handshake) overshoots.
TEST(websocket_server, a_refused_client_that_never_closes_is_dropped_after_the_linger_time) {
    test_server server;
    const auto output = morvex::gateway::http::testing::python(
                            server.port(), std::string("import sys; sys.argv.append('stay')\n") + oversized_writer)
                            .output;
    const std::string answered = "write: ok\nread: end\nclose: 1009\n";
    ASSERT_THAT(output, ::testing::StartsWith(answered));
    double since_announced = 0;
    double since_end = 0;
    int writes = 0;
    ASSERT_EQ(
        std::sscanf(output.c_str() + answered.size(), "dropped: %lf %lf %d", &since_announced, &since_end, &writes), 3)
        << output;
    // The announcement came before the server began to linger.
    EXPECT_GE(since_announced, 1.9) << output;
    EXPECT_LE(since_end, 3.5) << output;
    // It read on while lingering: writes after its end met no reset at once.
    EXPECT_GE(writes, 2) << output;
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 1; }));
}

TEST(websocket_server, a_client_close_gives_one_close_event_and_ids_differ) {
    test_server server;
    EXPECT_EQ(ws_scenario(server.port(), "client_close").output, "client closed\n");
    EXPECT_EQ(ws_scenario(server.port(), "client_close").output, "client closed\n");
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 2; }));
    const auto seen = server.events();
    EXPECT_NE(seen.closed[0], seen.closed[1]);
}

TEST(websocket_server, an_upgrade_from_a_foreign_page_or_for_another_host_is_refused) {
    test_server server;
    EXPECT_EQ(ws_scenario(server.port(), "foreign_origin").output, "refused: 403\n");
    EXPECT_EQ(ws_scenario(server.port(), "foreign_host").output, "refused: 403\n");
    EXPECT_TRUE(server.events().opened.empty());
}

TEST(websocket_server, sends_from_another_thread_arrive) {
    test_server server;
    auto client = std::async(std::launch::async, [&] { return ws_scenario(server.port(), "receive3"); });
    ASSERT_TRUE(server.wait_for([](const events& e) { return !e.messages.empty(); }));
    const auto channel = server.events().last_channel;
    EXPECT_TRUE(channel->is_connected());
    std::thread other([&] {
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(channel->send("m" + std::to_string(i)));
        }
    });
    other.join();
    EXPECT_EQ(client.get().output, "got: m1\ngot: m2\ngot: m3\n");
}

TEST(websocket_server, a_client_that_does_not_read_is_closed_at_its_output_cap) {
    test_server server;
    auto client = std::async(std::launch::async, [&] { return ws_scenario(server.port(), "stall"); });
    ASSERT_TRUE(server.wait_for([](const events& e) { return !e.messages.empty(); }));
    const auto channel = server.events().last_channel;
    const std::string chunk(60 * 1024, 's');
    int accepted = 0;
    while (accepted < 4000 && channel->send(chunk)) {
        ++accepted;
    }
    EXPECT_LT(accepted, 4000);
    ASSERT_TRUE(server.wait_for([](const events& e) { return e.closed.size() == 1; }));
    EXPECT_FALSE(channel->is_connected());
    client.wait();
}

TEST(websocket_server, stop_closes_clients_with_one_close_event) {
    test_server server;
    auto client = std::async(std::launch::async, [&] { return ws_scenario(server.port(), "wait_close"); });
    ASSERT_TRUE(server.wait_for([](const events& e) { return !e.messages.empty(); }));
    server.raw().stop();
    const auto output = client.get().output;
    EXPECT_THAT(output, HasSubstr("closed:"));
    const auto seen = server.events();
    EXPECT_EQ(seen.closed.size(), 1u);
    EXPECT_FALSE(seen.last_channel->send("after stop"));
    seen.last_channel->close();
}

}  // namespace
