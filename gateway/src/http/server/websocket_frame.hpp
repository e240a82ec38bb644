#pragma once

// WebSocket frames (RFC 6455): the header of a frame from a client, and frames to send.

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvex::gateway::http::server::websocket {

enum class opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

namespace close_code {
inline constexpr std::uint16_t normal = 1000;
inline constexpr std::uint16_t protocol_error = 1002;
inline constexpr std::uint16_t invalid_payload = 1007;
inline constexpr std::uint16_t policy_violation = 1008;
inline constexpr std::uint16_t too_big = 1009;
}  // namespace close_code

struct frame_header {
    bool fin = false;
    std::uint8_t rsv = 0;
    std::uint8_t op = 0;
    bool masked = false;
    std::uint64_t payload_size = 0;
    std::uint8_t mask[4] = {0, 0, 0, 0};
    std::size_t header_size = 0;
};

// Reads the header at the front of data: false when more bytes are needed.
bool read_header(const char* data, std::size_t size, frame_header& out);
// Unmasks payload in place.
void unmask(std::string& payload, const std::uint8_t mask[4]);
// A final, unmasked frame of the server.
std::string make_frame(opcode op, const std::string& payload);
// A close frame with its status code; without one for 1005, 1006 and 1015, which stand for "no
// code" and never appear in a frame.
std::string make_close_frame(std::uint16_t code);

}  // namespace morvex::gateway::http::server::websocket
