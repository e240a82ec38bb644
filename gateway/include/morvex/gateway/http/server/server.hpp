#pragma once

// The HTTP and WebSocket listener: one socket on the loopback address, one worker thread that
// runs every route handler and every WebSocket callback.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace morvex::gateway::ws {
struct websocket_service;
}

namespace morvex::gateway::http::server {

class service;

struct settings {
    std::string host = "127.0.0.1";
    // 0 binds a port of the system's choice (see bound_port).
    std::uint16_t port = 0;
    // Routes and the error handler; must outlive the server's run.
    server::service* service = nullptr;
    // Upgrade requests on any path go here; without it they are plain requests.
    ws::websocket_service* ws = nullptr;
    // A connection that has not sent a whole request within this time is closed.
    std::chrono::milliseconds request_timeout{60000};
};

class server {
public:
    server();
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    settings config;

    // Binds and listens at once, then starts the worker and returns; false when the address
    // cannot be bound (the port is in use) or the server is running already.
    bool start();
    // Closes the listener and every connection (WebSocket clients get their close event), and
    // joins the worker. Does nothing when not running; safe to repeat.
    void stop();
    bool running() const;
    // The port listened on while running; 0 otherwise.
    std::uint16_t bound_port() const;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace morvex::gateway::http::server
