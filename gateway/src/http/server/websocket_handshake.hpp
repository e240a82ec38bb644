#pragma once

// The server's side of the WebSocket opening handshake.

#include <string>

#include "morvex/gateway/http/server/request.hpp"

namespace morvex::gateway::http::server::websocket {

// A GET that asks for "websocket" in its Upgrade header.
bool is_upgrade_request(const request& req);
// Version 13 and a key: the request can be upgraded.
bool is_valid_upgrade(const request& req);
// Sec-WebSocket-Accept for a Sec-WebSocket-Key.
std::string accept_key(const std::string& key);
// The 101 reply for a valid upgrade request.
std::string switching_protocols_reply(const request& req);

}  // namespace morvex::gateway::http::server::websocket
