#pragma once

// One HTTP request as the route handlers see it.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvex::gateway::http::server {

struct request {
    std::string method;  // "GET", "POST", ...; a HEAD request reads "HEAD"
    std::string target;  // as received: path and query
    std::string path;    // the target's path, percent-decoded
    // Query parameters and path parameters in one map, all decoded; a path parameter wins over
    // a query parameter of the same name.
    std::map<std::string, std::string> params;
    // Header names lower-cased, values as received, in arrival order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int http_major = 1;
    int http_minor = 1;

    // The parameter of that name; "" when there is none.
    std::string param(const std::string& name) const;
    // The first header of that (lower-case) name; "" when there is none.
    std::string header(const std::string& name) const;
};

}  // namespace morvex::gateway::http::server
