#pragma once

// The bytes of a reply: status line with its standard reason phrase, Content-Type,
// Content-Length, the connection header, and the body unless the request was HEAD.

#include <string>

#include "morvex/gateway/http/server/response.hpp"

namespace morvex::gateway::http::server {

enum class connection_header { none, keep_alive, close };

// The status line and headers alone (Content-Length from the body, left out with
// state_length false), added to the end of out.
void append_reply_head(std::string& out, const response& reply, connection_header connection, bool state_length = true);
// The same with the body unless the request was HEAD, added to the end of out.
void append_reply(std::string& out, const response& reply, bool head_request, connection_header connection);

// {"error": reason phrase}, compact.
std::string error_body(int status);

}  // namespace morvex::gateway::http::server
