#pragma once

// A connection's socket with its read buffer and its output in two stages: the bytes being
// written and those that wait for the next write. One write runs at a time; what is queued
// meanwhile goes out together in the write after it.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "http/server/output_queue.hpp"

namespace morvex::gateway::http::server {

class write_queue {
public:
    explicit write_queue(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    bool is_open() const { return socket_.has_value(); }
    asio::ip::tcp::socket& socket() { return *socket_; }
    // Hands the socket over; the queue is closed afterwards.
    asio::ip::tcp::socket release() {
        auto socket = std::move(*socket_);
        socket_.reset();
        return socket;
    }
    // Shuts the socket down both ways and closes it; nothing is read or written afterwards.
    void close() {
        if (!socket_) {
            return;
        }
        asio::error_code ignored;
        socket_->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_->close(ignored);
        socket_.reset();
    }

    void append(std::string_view bytes) { pending_.append(bytes); }
    void append(std::string&& bytes) { pending_.append(std::move(bytes)); }
    void append(std::shared_ptr<const std::string> shared) { pending_.append(std::move(shared)); }
    // Bytes being written and waiting.
    std::size_t size() const { return writing_.size() + pending_.size(); }
    bool empty() const { return writing_.empty() && pending_.empty(); }
    bool writing() const { return !writing_.empty(); }

    // Starts writing what waits, unless a write runs or nothing waits. done(error, bytes) runs
    // once the write has ended, with the bytes it carried already let go.
    template <typename Done>
    void write(Done done) {
        if (!socket_ || !writing_.empty() || pending_.empty()) {
            return;
        }
        writing_.swap(pending_);
        asio::async_write(*socket_, writing_.buffers(),
                          [this, done = std::move(done)](const asio::error_code& error, std::size_t) mutable {
                              const std::size_t written = writing_.size();
                              writing_.clear();
                              done(error, written);
                          });
    }

    // Reads what has arrived, at most one buffer; done(error, size), with the bytes in received.
    template <typename Done>
    void read(Done done) {
        socket_->async_read_some(asio::buffer(read_buffer_), std::move(done));
    }
    std::string_view received(std::size_t size) const { return {read_buffer_.data(), size}; }

private:
    std::optional<asio::ip::tcp::socket> socket_;
    std::array<char, 16 * 1024> read_buffer_{};
    output_queue writing_;
    output_queue pending_;
};

}  // namespace morvex::gateway::http::server
