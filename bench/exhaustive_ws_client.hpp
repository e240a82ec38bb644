#pragma once

// The benchmarks' WebSocket client of the service's /3.8.0/ws/exhaustive route: a raw loopback
// socket that completes the handshake, then hands over the payload of each whole frame the
// service sends, with as little work of its own as it can, so that the figures are the
// service's.

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

namespace morvex::bench {

class exhaustive_ws_client {
public:
    // Connects to 127.0.0.1:port and completes the handshake. A client that will not read gets a
    // small receive buffer, so that the service's output cap for it is reached soon.
    exhaustive_ws_client(asio::io_context& io, std::uint16_t port, bool reads) : socket_(io) {
        if (!reads) {
            const int small = 4096;
            ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        }
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
        const std::string request =
            "GET /3.8.0/ws/exhaustive HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        asio::write(socket_, asio::buffer(request));
        const std::size_t head = asio::read_until(socket_, asio::dynamic_buffer(input_), "\r\n\r\n");
        input_.erase(0, head);
    }

    asio::ip::tcp::socket& socket() { return socket_; }

    // Takes bytes read from the socket and calls on_payload(std::string_view) for each whole
    // frame, in order; a frame not yet whole waits for the next bytes.
    template <typename OnPayload>
    void take(const char* data, std::size_t size, OnPayload&& on_payload) {
        input_.append(data, size);
        std::size_t at = 0;
        while (input_.size() - at >= 2) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(input_.data() + at);
            std::size_t length = bytes[1] & 0x7F;
            std::size_t header = 2;
            if (length == 126) {
                header = 4;
            } else if (length == 127) {
                header = 10;
            }
            if (input_.size() - at < header) {
                break;
            }
            if (header > 2) {
                length = 0;
                for (std::size_t i = 2; i < header; ++i) {
                    length = (length << 8) | bytes[i];
                }
            }
            if (input_.size() - at < header + length) {
                break;
            }
            on_payload(std::string_view(input_.data() + at + header, length));
            at += header + length;
        }
        input_.erase(0, at);
    }

    // After a run: whether the service closed the connection, from what is left unread (read
    // without blocking): true at the end of the stream or on an error.
    bool closed_by_server() {
        socket_.non_blocking(true);
        std::array<char, 65536> buffer{};
        asio::error_code error;
        while (true) {
            socket_.read_some(asio::buffer(buffer), error);
            if (error == asio::error::would_block) {
                return false;
            }
            if (error) {
                return true;
            }
        }
    }

private:
    asio::ip::tcp::socket socket_;
    std::string input_;
};

}  // namespace morvex::bench
