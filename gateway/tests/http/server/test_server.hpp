#pragma once

// A small server for the tests: a few routes that echo what they received, and a WebSocket
// service that echoes messages and records its events.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "morvex/gateway/http/server/server.hpp"
#include "morvex/gateway/http/server/service.hpp"
#include "morvex/gateway/ws/websocket_service.hpp"

namespace morvex::gateway::http::testing {

class test_server {
public:
    explicit test_server(std::chrono::milliseconds request_timeout = std::chrono::seconds(60));
    ~test_server();

    std::uint16_t port() const { return server_.bound_port(); }
    server::server& raw() { return server_; }

    // WebSocket events seen so far.
    struct ws_events {
        std::vector<ws::websocket_request> opened;
        std::vector<std::uint64_t> closed;
        std::vector<std::string> messages;
        std::shared_ptr<ws::websocket_channel> last_channel;
    };
    ws_events events();
    // Waits (bounded) until the predicate holds for the events.
    bool wait_for(const std::function<bool(const ws_events&)>& predicate,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    server::service service_;
    ws::websocket_service ws_;
    server::server server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    ws_events events_;
};

}  // namespace morvex::gateway::http::testing
