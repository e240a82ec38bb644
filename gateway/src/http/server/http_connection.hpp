#pragma once

// One HTTP connection: reads requests in order, runs their handlers, writes the replies, and
// hands the socket over to a WebSocket connection after an upgrade.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "http/server/connection_manager.hpp"
#include "http/server/request_reader.hpp"
#include "http/server/write_queue.hpp"
#include "morvex/gateway/http/server/context.hpp"
#include "morvex/gateway/http/server/server.hpp"

namespace morvex::gateway::http::server {

class http_connection : public connection_base, public std::enable_shared_from_this<http_connection> {
public:
    http_connection(asio::ip::tcp::socket socket, connection_manager& manager, const settings& config);
    http_connection(const http_connection&) = delete;
    http_connection& operator=(const http_connection&) = delete;

    void start();
    void shutdown() override;
    bool waiting_for_request() const override { return !handled_any_ || reader_.started(); }
    bool is_websocket() const override { return false; }

private:
    void do_read();
    void process();
    void handle(request& req);
    // The reply without its body for a HEAD; without Content-Length when state_length is false.
    void answer(const std::shared_ptr<context>& ctx, bool head_request, bool keep_alive, bool state_length = true);
    void refuse(int status);
    void run_error_handler(const std::shared_ptr<context>& ctx);
    void upgrade();
    void linger();
    void drain();
    void queue(std::string bytes);
    void do_write();
    void arm_deadline();
    void wait_for_deadline();
    bool backpressured() const;

    write_queue io_;
    std::optional<asio::steady_timer> deadline_;
    std::uint64_t deadline_generation_ = 0;
    std::chrono::steady_clock::time_point request_deadline_{};
    bool deadline_waiting_ = false;
    connection_manager& manager_;
    const settings& config_;
    request_reader reader_;
    std::string input_;
    std::size_t input_offset_ = 0;
    bool reading_ = false;
    bool close_after_write_ = false;
    bool handled_any_ = false;
    bool lingering_ = false;
    std::optional<request> upgrade_request_;
};

}  // namespace morvex::gateway::http::server
