#pragma once

// The open connections of one server, so that stop can close them all and a flood of idle
// connections cannot keep others out.

#include <list>
#include <memory>

#include "http/server/refusal_log.hpp"

namespace morvex::gateway::http::server {

// What the manager needs of an HTTP or WebSocket connection. Runs on the worker thread only.
class connection_base {
public:
    virtual ~connection_base() = default;
    // Closes the socket now; the connection leaves the manager.
    virtual void shutdown() = 0;
    // An HTTP connection that has not sent a whole request since it opened or since its last
    // reply; these are the ones closed first when the server is full.
    virtual bool waiting_for_request() const = 0;
    virtual bool is_websocket() const = 0;
};

class connection_manager {
public:
    void add(const std::shared_ptr<connection_base>& connection);
    void remove(const connection_base* connection);
    // Closes the oldest waiting HTTP connection when max_http HTTP connections are open.
    void make_room(std::size_t max_http);
    void close_all();
    // How often this server's guard refusals reach the log.
    refusal_log_limiter& refusal_log() { return refusal_log_; }

private:
    refusal_log_limiter refusal_log_;
    std::list<std::shared_ptr<connection_base>> connections_;
};

}  // namespace morvex::gateway::http::server
