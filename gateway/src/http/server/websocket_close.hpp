#pragma once

// The closing handshake: which close codes a peer may send, and what a client's close frame is
// answered with.

#include <cstdint>
#include <string>

namespace morvex::gateway::http::server::websocket {

// Codes defined for use on the wire (1000 to 1003, 1007 to 1014) and those left to libraries and
// applications (3000 to 4999); 1005, 1006 and 1015 only ever stand for "no code" locally.
bool is_receivable_close_code(std::uint16_t code);
// The code to answer a client's close frame (its payload unmasked) with: its own code when the
// frame is well formed, 1000 when it carries none, 1002 for a one-byte payload or a code that
// may not be sent, 1007 for a reason that is not UTF-8.
std::uint16_t close_reply_code(const std::string& payload);

}  // namespace morvex::gateway::http::server::websocket
