#pragma once

// The route table: handlers by method and exact path, and the handler for what no route takes.

#include <map>
#include <string>
#include <vector>

#include "morvex/gateway/http/server/context.hpp"

namespace morvex::gateway::http::server {

class service {
public:
    // path is matched exactly, segment by segment; a segment written "{name}" matches any one
    // segment, the empty one too, and hands it to the handler as the parameter name.
    void add(const std::string& method, const std::string& path, handler route_handler);
    // Answers requests that no route takes (404 for GET, 501 for other methods) and the
    // refusals of the server (400, 403, 413, 426, 431): ctx->response.status is set on entry.
    void set_error_handler(handler error_handler);

    // The handler for method and decoded path segments, with the path parameters added to
    // params (overwriting); nullptr when no route matches.
    const handler* find(const std::string& method, const std::vector<std::string>& segments,
                        std::map<std::string, std::string>& params) const;
    const handler& error_handler() const { return error_handler_; }
    std::size_t size() const { return routes_.size(); }

private:
    struct route {
        std::string method;
        std::vector<std::string> segments;
        handler route_handler;
    };
    std::vector<route> routes_;
    handler error_handler_;
};

// The path split at "/" (the leading one dropped), each segment percent-decoded; empty segments
// are kept, so "/a//b/" gives "a", "", "b", "".
std::vector<std::string> split_path(const std::string& raw_path);

}  // namespace morvex::gateway::http::server
