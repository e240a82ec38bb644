#pragma once

// A client of the service's listener on raw sockets, to send what no library client would:
// malformed heads, repeated fields, broken frames.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::testing {

// What came back for one request on a connection of its own: the reply's bytes (the head and as
// much body as it announced) and whether the service closed the connection after it.
struct raw_reply {
    std::string bytes;
    int status = 0;  // from the status line; 0 when none came
    bool closed = false;
};
raw_reply raw_http_exchange(std::uint16_t port, const std::string& request);

// A frame as a client sends it: masked unless told otherwise.
std::string client_frame(std::uint8_t first_byte, const std::string& payload, bool masked = true);
// A close frame's payload: the code, big-endian, then the reason.
std::string close_payload(std::uint16_t code, const std::string& reason = "");

// A WebSocket session: a valid upgrade; once the service's first message shows the connection
// open, the frames (all at once, or a byte per write); once a message holding reply_marker
// arrives, the after_reply frames. Then reading until the service's close frame.
struct websocket_script {
    std::string frames;
    bool byte_by_byte = false;
    std::string reply_marker;
    std::string after_reply;
};
struct websocket_outcome {
    int upgrade_status = 0;
    // The service's close frame: its code, 0 when it carried none, -1 when none came.
    int close_code = -1;
    std::vector<std::string> texts;  // the text messages before it
};
websocket_outcome websocket_exchange(std::uint16_t port, const websocket_script& script);

// A client that announces a 16 MiB message, far over the service's limit, and writes 64 KiB of
// it at a time for 300 ms. Then, when then_close, it sends its close frame and ends its side;
// otherwise it never closes and writes a byte every 50 ms until a write fails.
struct oversized_writer_outcome {
    int upgrade_status = 0;
    int close_code = -1;   // of the service's close frame; -1 when none came
    int write_errno = 0;   // of the first write that failed before the client's close (or the close itself)
    int read_errno = 0;    // of a read that failed; 0 when the stream ended in order
    int socket_error = 0;  // what the socket holds at the end (a reset shows here)
    bool ended = false;    // the service ended its stream
    // Without a close: from the announcement to the first write that failed, and how many
    // writes after the service's end of stream went through before it.
    std::chrono::milliseconds dropped_after{-1};
    int writes_after_end = 0;
};
oversized_writer_outcome write_oversized_message(std::uint16_t port, bool then_close);

}  // namespace morvex::testing
