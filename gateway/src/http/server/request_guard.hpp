#pragma once

// The listener serves programs on this host: a request that names another host, or that a web
// page of another origin sends, is refused.

#include "morvex/gateway/http/server/request.hpp"

namespace morvex::gateway::http::server {

// "localhost", "127.0.0.1" or "[::1]", with or without a port; letter case of the name ignored.
bool is_local_host(const std::string& host);
// An "http://" or "https://" origin on a local host.
bool is_local_origin(const std::string& origin);
// True when the Host header is absent or local and the Origin header is absent or local.
bool is_allowed(const request& req);

}  // namespace morvex::gateway::http::server
