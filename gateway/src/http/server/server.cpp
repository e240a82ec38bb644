#include "morvex/gateway/http/server/server.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "http/server/connection_manager.hpp"
#include "http/server/http_connection.hpp"
#include "http/server/limits.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/common/utils/run_guarded.hpp"

namespace morvex::gateway::http::server {

class server::impl {
public:
    bool start(const settings& config);
    void stop();
    bool running() const { return running_.load(); }
    std::uint16_t port() const { return port_.load(); }

private:
    void do_accept();
    void run_worker();

    settings config_;
    std::unique_ptr<asio::io_context> io_;
    std::optional<asio::ip::tcp::acceptor> acceptor_;
    std::optional<asio::steady_timer> retry_timer_;
    connection_manager connections_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint16_t> port_{0};
};

bool server::impl::start(const settings& config) {
    if (running_) {
        return false;
    }
    config_ = config;
    io_ = std::make_unique<asio::io_context>(1);
    asio::error_code error;
    const auto address = asio::ip::make_address(config_.host, error);
    if (error) {
        MORVEX_LOG(error, "http server: invalid listen address({})", config_.host);
        return false;
    }
    const asio::ip::tcp::endpoint endpoint(address, config_.port);
    acceptor_.emplace(*io_);
    acceptor_->open(endpoint.protocol(), error);
    if (!error) {
        acceptor_->set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        acceptor_->bind(endpoint, error);
    }
    if (!error) {
        acceptor_->listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        MORVEX_LOG(debug, "http server: unable to listen on {}:{} ({})", config_.host, config_.port, error.message());
        acceptor_.reset();
        io_.reset();
        return false;
    }
    port_ = acceptor_->local_endpoint().port();
    retry_timer_.emplace(*io_);
    do_accept();
    running_ = true;
    worker_ = std::thread([this] { run_worker(); });
    return true;
}

void server::impl::run_worker() {
    common::set_thread_name("http worker");
    // A handler that throws leaves run; the worker logs it and runs on.
    while (!common::run_guarded("http server worker", [this] { io_->run(); })) {
    }
}

void server::impl::do_accept() {
    acceptor_->async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (!acceptor_ || !acceptor_->is_open()) {
            return;
        }
        if (error) {
            // Out of descriptors or a similar passing trouble: try again shortly, never give up.
            retry_timer_->expires_after(std::chrono::milliseconds(50));
            retry_timer_->async_wait([this](const asio::error_code& wait_error) {
                if (!wait_error && acceptor_ && acceptor_->is_open()) {
                    do_accept();
                }
            });
            return;
        }
        asio::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        connections_.make_room(limits::max_connections);
        auto connection = std::make_shared<http_connection>(std::move(socket), connections_, config_);
        connections_.add(connection);
        connection->start();
        do_accept();
    });
}

void server::impl::stop() {
    if (!running_) {
        return;
    }
    asio::post(*io_, [this] {
        asio::error_code ignored;
        acceptor_->close(ignored);
        retry_timer_->cancel();
        connections_.close_all();
        io_->stop();
    });
    if (worker_.joinable()) {
        worker_.join();
    }
    acceptor_.reset();
    retry_timer_.reset();
    io_.reset();
    port_ = 0;
    running_ = false;
}

server::server() : impl_(std::make_unique<impl>()) {}

server::~server() { stop(); }

bool server::start() { return impl_->start(config); }

void server::stop() { impl_->stop(); }

bool server::running() const { return impl_->running(); }

std::uint16_t server::bound_port() const { return impl_->port(); }

}  // namespace morvex::gateway::http::server
