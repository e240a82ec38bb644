#pragma once

// The listener serves programs on this host: a request that names another host, or that a web
// page of another origin sends, is refused, and so is one whose Host cannot be told for sure.

#include <optional>
#include <string>

#include "morvex/gateway/http/server/request.hpp"

namespace morvex::gateway::http::server {

enum class guard_reason { missing_host, repeated_host, foreign_host, repeated_origin, foreign_origin };
inline constexpr std::size_t guard_reason_count = 5;

struct guard_refusal {
    int status = 403;  // 400 for a missing or repeated Host, 403 otherwise
    guard_reason reason = guard_reason::foreign_host;
    std::string value;  // the refused header's values as received, joined by ", "
};

// "localhost", "127.0.0.1" or "[::1]", with or without ":port"; letter case of the name ignored.
bool is_local_host(const std::string& host);
// An "http://" or "https://" origin on a local host.
bool is_local_origin(const std::string& origin);
// Why the request must not be served, or nothing when it may: an HTTP/1.1 request needs exactly
// one Host and every request at most one; Host and Origin, when present, must be local.
std::optional<guard_refusal> check_request(const request& req);
// What the log says of a refusal's reason.
const char* describe(guard_reason reason);

}  // namespace morvex::gateway::http::server
