#pragma once

// What a route handler gets: the request and the response it writes.

#include <functional>
#include <memory>

#include "morvex/gateway/http/server/request.hpp"
#include "morvex/gateway/http/server/response.hpp"

namespace morvex::gateway::http::server {

struct context {
    http::server::request request;
    http::server::response response;
};

// A route handler or the error handler: it answers through ctx->response.
using handler = std::function<void(const std::shared_ptr<context>& ctx)>;

}  // namespace morvex::gateway::http::server
