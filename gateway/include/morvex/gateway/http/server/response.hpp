#pragma once

// The reply a route handler fills in; the server writes it once the handler has returned.

#include <string>

namespace morvex::gateway::http::server {

struct response {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
};

// The standard reason phrase of a status code; "<unknown>" for a code without one.
std::string reason_phrase(int status);

}  // namespace morvex::gateway::http::server
