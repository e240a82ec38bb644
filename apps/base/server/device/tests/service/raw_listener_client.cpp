#include "service/raw_listener_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace morvex::testing {

namespace {

using clock_type = std::chrono::steady_clock;

class connection {
public:
    explicit connection(std::uint16_t port) {
        // The listener may still be starting.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(fd_);
                fd_ = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    ~connection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    bool open() const { return fd_ >= 0; }

    void send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;  // the service closed: what it answered is still there to read
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    // Reads more into input; false at the end of the stream, an error or the deadline.
    bool read_more(clock_type::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd wanted{fd_, POLLIN, 0};
        if (::poll(&wanted, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buffer[65536];
        const auto n = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            ended = true;
            return false;
        }
        input.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    std::string input;
    bool ended = false;

private:
    int fd_ = -1;
};

constexpr auto reply_wait = std::chrono::seconds(10);

// Reads one reply's head and the body it announces into reply.
void read_reply(connection& conn, raw_reply& reply, clock_type::time_point deadline) {
    std::size_t head_end = std::string::npos;
    while ((head_end = conn.input.find("\r\n\r\n")) == std::string::npos && conn.read_more(deadline)) {
    }
    if (head_end == std::string::npos) {
        reply.bytes = conn.input;
        return;
    }
    if (conn.input.compare(0, 9, "HTTP/1.1 ") == 0) {
        reply.status = std::atoi(conn.input.c_str() + 9);
    }
    std::size_t body = 0;
    if (const auto at = conn.input.find("\r\nContent-Length: "); at != std::string::npos && at < head_end) {
        body = static_cast<std::size_t>(std::strtoul(conn.input.c_str() + at + 18, nullptr, 10));
    }
    const std::size_t size = head_end + 4 + body;
    while (conn.input.size() < size && conn.read_more(deadline)) {
    }
    reply.bytes = conn.input.substr(0, size);
    conn.input.erase(0, std::min(size, conn.input.size()));
}

void send_frames(connection& conn, const std::string& frames, bool byte_by_byte) {
    if (!byte_by_byte) {
        conn.send(frames);
        return;
    }
    for (const char byte : frames) {
        conn.send(std::string(1, byte));
    }
}

// Reads the service's next frame (never masked); false when none came before the deadline.
bool next_frame(connection& conn, clock_type::time_point deadline, std::uint8_t& op, std::string& payload) {
    auto& in = conn.input;
    while (true) {
        if (in.size() >= 2) {
            std::size_t length = static_cast<std::uint8_t>(in[1]) & 0x7F;
            std::size_t header = 2;
            if (length == 126) {
                header = 4;
            } else if (length == 127) {
                header = 10;
            }
            if (in.size() >= header) {
                if (header > 2) {
                    length = 0;
                    for (std::size_t i = 2; i < header; ++i) {
                        length = (length << 8) | static_cast<std::uint8_t>(in[i]);
                    }
                }
                if (in.size() - header >= length) {
                    op = static_cast<std::uint8_t>(in[0]) & 0x0F;
                    payload = in.substr(header, length);
                    in.erase(0, header + length);
                    return true;
                }
            }
        }
        if (!conn.read_more(deadline)) {
            return false;
        }
    }
}

}  // namespace

raw_reply raw_http_exchange(std::uint16_t port, const std::string& request) {
    raw_reply reply;
    connection conn(port);
    if (!conn.open()) {
        return reply;
    }
    conn.send(request);
    read_reply(conn, reply, clock_type::now() + reply_wait);
    if (reply.status == 101) {
        return reply;  // WebSocket frames follow
    }
    // A service that keeps the connection sends nothing more; one that closes ends the stream.
    while (conn.read_more(clock_type::now() + std::chrono::milliseconds(500))) {
    }
    reply.closed = conn.ended;
    return reply;
}

std::string client_frame(std::uint8_t first_byte, const std::string& payload, bool masked) {
    static constexpr std::uint8_t mask[4] = {0x37, 0xFA, 0x21, 0x3D};
    std::string frame(1, static_cast<char>(first_byte));
    const std::uint8_t mask_bit = masked ? 0x80 : 0x00;
    if (payload.size() < 126) {
        frame += static_cast<char>(mask_bit | payload.size());
    } else {
        frame += static_cast<char>(mask_bit | 126);
        frame += static_cast<char>((payload.size() >> 8) & 0xFF);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    if (!masked) {
        return frame + payload;
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame += static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]);
    }
    return frame;
}

std::string close_payload(std::uint16_t code, const std::string& reason) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

websocket_outcome websocket_exchange(std::uint16_t port, const websocket_script& script) {
    websocket_outcome outcome;
    connection conn(port);
    if (!conn.open()) {
        return outcome;
    }
    conn.send("GET /3.8.0/ws/exhaustive HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
    const auto deadline = clock_type::now() + reply_wait;
    raw_reply head;
    read_reply(conn, head, deadline);
    outcome.upgrade_status = head.status;
    if (head.status != 101) {
        return outcome;
    }
    bool sent = false;
    bool answered = false;
    std::uint8_t op = 0;
    std::string payload;
    while (next_frame(conn, deadline, op, payload)) {
        if (op == 0x8) {
            outcome.close_code = payload.size() >= 2 ? (static_cast<std::uint8_t>(payload[0]) << 8) |
                                                           static_cast<std::uint8_t>(payload[1])
                                                     : 0;
            return outcome;
        }
        if (op != 0x1) {
            continue;
        }
        outcome.texts.push_back(payload);
        if (!sent) {
            // The first message shows that the service has opened the connection on its side.
            send_frames(conn, script.frames, script.byte_by_byte);
            sent = true;
        } else if (!answered && !script.after_reply.empty() && payload.find(script.reply_marker) != std::string::npos) {
            send_frames(conn, script.after_reply, false);
            answered = true;
        }
    }
    return outcome;
}

}  // namespace morvex::testing
