#pragma once

// Bounds on what one peer may make the server hold or wait for.

#include <chrono>
#include <cstddef>

namespace morvex::gateway::http::server::limits {

inline constexpr std::size_t max_head_bytes = 16 * 1024;
inline constexpr std::size_t max_body_bytes = 1024 * 1024;
// After a refusal, how long input is still read and dropped before the socket closes.
inline constexpr std::chrono::seconds linger_time{2};
// Replies waiting to be written before the server stops reading more pipelined requests.
inline constexpr std::size_t max_pending_output = 1024 * 1024;
// Open HTTP connections; past it the oldest one still waiting for its request is closed.
inline constexpr std::size_t max_connections = 512;
// Read input already handled is dropped from the front of the buffer once it is this long.
inline constexpr std::size_t input_compaction_offset = 64 * 1024;

inline constexpr std::size_t max_websocket_message = 64 * 1024;
// Unsent output of one WebSocket client; a client that reaches it is closed.
inline constexpr std::size_t max_websocket_output = 4 * 1024 * 1024;
// How long a closing handshake may take before the socket is closed anyway.
inline constexpr std::chrono::seconds websocket_close_timeout{5};

}  // namespace morvex::gateway::http::server::limits
