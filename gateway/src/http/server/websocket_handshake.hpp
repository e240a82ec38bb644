#pragma once

// The server's side of the WebSocket opening handshake.

#include <string>

#include "morvex/gateway/http/server/request.hpp"
#include "morvex/gateway/http/server/response.hpp"

namespace morvex::gateway::http::server::websocket {

// A request of any method that names "websocket" in its Upgrade header.
bool asks_for_websocket(const request& req);
// A GET that asks for "websocket" in its Upgrade header.
bool is_upgrade_request(const request& req);
// A Sec-WebSocket-Key value that is the base64 form of 16 bytes.
bool is_valid_key(const std::string& key);
// The status an upgrade request is refused with: 400 when it is not HTTP/1.1 or later, lacks the
// upgrade token in Connection, or lacks one valid key or one version; 426 for a version other
// than 13. 0 when it can be upgraded.
int upgrade_refusal(const request& req);
// Sec-WebSocket-Accept for a Sec-WebSocket-Key.
std::string accept_key(const std::string& key);
// The 101 reply for a valid upgrade request.
std::string switching_protocols_reply(const request& req);
// The bytes of a refusal reply; a 426 also names the version this server speaks.
std::string refusal_reply(const response& reply);

}  // namespace morvex::gateway::http::server::websocket
