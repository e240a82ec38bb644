#pragma once

// Rules of the request head that http_parser leaves to its user: which methods and transfer
// codings are refused, and with which status.

#include <string>
#include <string_view>

#include "morvex/gateway/http/server/request.hpp"

namespace morvex::gateway::http::server {

// A token: letters, digits and !#$%&'*+-.^_`|~, nothing else (field names and methods).
bool is_token(std::string_view text);
// The status for a request line whose method http_parser does not know (its line end cut off):
// 501 when the line is well formed with another method in its place, 400 when it is malformed.
int unknown_method_status(std::string_view line);
// The status a request's Transfer-Encoding is refused with, 0 when its framing is understood:
// chunked, applied once and last, is the one coding read here (501 for any other coding before
// it); without chunked last the body's end cannot be found (400).
int transfer_coding_status(const request& req);

}  // namespace morvex::gateway::http::server
