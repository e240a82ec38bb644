#pragma once

// A client of the service's listener on raw sockets, to send what no library client would:
// malformed heads, repeated fields, broken frames.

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

}  // namespace morvex::testing
