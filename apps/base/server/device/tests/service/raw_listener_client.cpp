#include "service/raw_listener_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace morvex::testing {

namespace {

using clock_type = std::chrono::steady_clock;

// Owns one TCP socket to the loopback address plus the bytes received but not yet consumed. It
// cannot be copied, so the descriptor is closed exactly once.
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
        // TCP_NODELAY keeps small writes, such as single bytes sent one by one, from being held
        // back to be merged.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // A service that stops reading shows as a failed write, not as a test that hangs.
        const timeval send_limit{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof(send_limit));
    }
    ~connection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends all of bytes; the errno of the write that failed, 0 when none did.
    int write(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
            // that would end the test.
            const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0) {
                return errno;
            }
            sent += static_cast<std::size_t>(n);
        }
        return 0;
    }

    // Takes what has arrived without waiting.
    void read_available() {
        char buffer[65536];
        // The loop ends when nothing more is waiting, or when note_read records the end of the
        // stream or a read error.
        while (!ended) {
            const auto n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            if (!note_read(buffer, n)) {
                return;
            }
        }
    }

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
        // The time left is converted to whole milliseconds for poll. A deadline already passed
        // reads nothing.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd wanted{fd_, POLLIN, 0};
        // A timeout (0) or a poll error (-1) returns false without marking the stream ended.
        if (::poll(&wanted, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buffer[65536];
        return note_read(buffer, ::recv(fd_, buffer, sizeof(buffer), 0));
    }

    // Bytes received and not yet taken by read_reply or next_frame.
    std::string input;
    bool ended = false;
    int read_errno = 0;  // of the read that ended the stream, 0 at an orderly end

private:
    // n == 0 is an orderly end with read_errno 0. n < 0 keeps the errno of the failed read. Either
    // way the stream counts as ended.
    bool note_read(const char* buffer, ssize_t n) {
        if (n <= 0) {
            ended = true;
            read_errno = n < 0 ? errno : 0;
            return false;
        }
        input.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
};

constexpr auto reply_wait = std::chrono::seconds(10);

// Reads one reply's head and the body it announces into reply.
void read_reply(connection& conn, raw_reply& reply, clock_type::time_point deadline) {
    // Reads until the blank line that ends the head, or until the deadline or the end of the
    // stream.
    std::size_t head_end = std::string::npos;
    while ((head_end = conn.input.find("\r\n\r\n")) == std::string::npos && conn.read_more(deadline)) {
    }
    // With no complete head, the raw bytes are kept and the status stays at its default.
    if (head_end == std::string::npos) {
        reply.bytes = conn.input;
        return;
    }
    // The status is the number right after "HTTP/1.1 "; replies with another start line keep the
    // default status.
    if (conn.input.compare(0, 9, "HTTP/1.1 ") == 0) {
        reply.status = std::atoi(conn.input.c_str() + 9);
    }
    std::size_t body = 0;
    // Content-Length is used only when found inside the head. 18 is the length of
    // "\r\nContent-Length: ". Without it the body counts as empty.
    if (const auto at = conn.input.find("\r\nContent-Length: "); at != std::string::npos && at < head_end) {
        body = static_cast<std::size_t>(std::strtoul(conn.input.c_str() + at + 18, nullptr, 10));
    }
    // For a head ending at offset 40 and Content-Length 12, the reply spans 40 + 4 + 12 = 56
    // bytes.
    const std::size_t size = head_end + 4 + body;
    while (conn.input.size() < size && conn.read_more(deadline)) {
    }
    reply.bytes = conn.input.substr(0, size);
    // min guards against a stream that ended short. Bytes past the reply, such as frames arriving
    // just after a 101 head, stay in input.
    conn.input.erase(0, std::min(size, conn.input.size()));
}

// With byte_by_byte, each byte goes out in its own send call.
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
            // The low 7 bits of the second byte give the length. 126 means a 16-bit length follows
            // and 127 means a 64-bit one, both big-endian. For example, 0x81 0x7E 0x01 0x00 gives
            // header 4 and length 256.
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
                // A frame is taken only once all of it is buffered; otherwise more is read and the
                // parse starts over.
                if (in.size() - header >= length) {
                    // Only the opcode nibble is kept; the FIN bit is not looked at.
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

// The code is the first two payload bytes, big-endian. A close frame carrying no code gives 0.
int close_code_of(const std::string& payload) {
    return payload.size() >= 2 ? (static_cast<std::uint8_t>(payload[0]) << 8) | static_cast<std::uint8_t>(payload[1])
                               : 0;
}

// Opens a WebSocket session; the upgrade's status.
int upgrade(connection& conn, std::uint16_t port, clock_type::time_point deadline) {
    // The upgrade uses a fixed key, and the Sec-WebSocket-Accept in the reply is not checked. Only
    // the status is used.
    conn.send("GET /3.8.0/ws/exhaustive HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
    raw_reply head;
    read_reply(conn, head, deadline);
    return head.status;
}

// Reads frames until the service's close frame; its code, -1 when none came.
int read_close_code(connection& conn, clock_type::time_point deadline) {
    std::uint8_t op = 0;
    std::string payload;
    while (next_frame(conn, deadline, op, payload)) {
        if (op == 0x8) {
            return close_code_of(payload);
        }
    }
    return -1;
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
    // After a 101 the function returns at once without draining, since frames would follow.
    if (reply.status == 101) {
        return reply;  // WebSocket frames follow
    }
    // A service that keeps the connection sends nothing more; one that closes ends the stream.
    while (conn.read_more(clock_type::now() + std::chrono::milliseconds(500))) {
    }
    reply.closed = conn.ended;
    return reply;
}

// first_byte carries the FIN bit and the opcode. Payloads under 126 bytes use the 7-bit length;
// longer ones use the 16-bit form. Masking XORs byte i with mask[i % 4]. For example, a 5-byte
// masked text frame starts 0x81 0x85 followed by the four mask bytes.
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

// The code goes first as two big-endian bytes, then the reason, so 1000 becomes 0x03 0xE8.
std::string close_payload(std::uint16_t code, const std::string& reason) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

websocket_outcome websocket_exchange(std::uint16_t port, const websocket_script& script) {
    websocket_outcome outcome;
    connection conn(port);
    if (!conn.open()) {
        return outcome;
    }
    const auto deadline = clock_type::now() + reply_wait;
    outcome.upgrade_status = upgrade(conn, port, deadline);
    if (outcome.upgrade_status != 101) {
        return outcome;
    }
    // The script's frames go out once, after the first text message. after_reply goes out once, on
    // the first later text containing reply_marker.
    bool sent = false;
    bool answered = false;
    std::uint8_t op = 0;
    std::string payload;
    while (next_frame(conn, deadline, op, payload)) {
        // The service's close ends the exchange with its code. If the loop ends first, by deadline
        // or end of stream, close_code keeps its default.
        if (op == 0x8) {
            outcome.close_code = close_code_of(payload);
            return outcome;
        }
        // Only text messages are recorded and can trigger the script.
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

oversized_writer_outcome write_oversized_message(std::uint16_t port, bool then_close) {
    oversized_writer_outcome outcome;
    connection conn(port);
    if (!conn.open()) {
        return outcome;
    }
    const auto deadline = clock_type::now() + reply_wait;
    outcome.upgrade_status = upgrade(conn, port, deadline);
    std::uint8_t op = 0;
    std::string payload;
    // The service's first message shows the connection open on its side.
    if (outcome.upgrade_status != 101 || !next_frame(conn, deadline, op, payload)) {
        return outcome;
    }
    // 16 MiB, that is 16777216 bytes, announced but never sent in full.
    constexpr std::uint64_t announced = 16 * 1024 * 1024;
    // 0x81 is a final text frame. 0xFF sets the mask bit with length 127, so the eight big-endian
    // length bytes follow, then the four mask bytes.
    std::string head = {static_cast<char>(0x81), static_cast<char>(0xFF)};
    for (int shift = 56; shift >= 0; shift -= 8) {
        head += static_cast<char>((announced >> shift) & 0xFF);
    }
    head += std::string("\x37\xFA\x21\x3D", 4);
    const auto announced_at = clock_type::now();
    outcome.write_errno = conn.write(head);
    const std::string piece(64 * 1024, 'm');
    // 64 KiB pieces are written for at most 300 ms, far less than announced. Reading between
    // writes keeps the service's own output from filling this side's receive buffer.
    const auto writing_ends = clock_type::now() + std::chrono::milliseconds(300);
    for (std::uint64_t sent = 0; outcome.write_errno == 0 && sent < announced && clock_type::now() < writing_ends;
         sent += piece.size()) {
        outcome.write_errno = conn.write(piece);
        conn.read_available();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A write that already failed ends the measurement here.
    if (outcome.write_errno != 0) {
        return outcome;
    }
    const auto end_wait = clock_type::now() + reply_wait;
    // With then_close, a close frame is sent and the write side shut down, then the service's
    // close frame is awaited and the rest drained.
    if (then_close) {
        outcome.write_errno = conn.write(client_frame(0x88, close_payload(1000)));
        ::shutdown(conn.fd(), SHUT_WR);
        outcome.close_code = read_close_code(conn, end_wait);
        while (conn.read_more(end_wait)) {
        }
    } else {
        outcome.close_code = read_close_code(conn, end_wait);
        while (conn.read_more(end_wait)) {
        }
        // Whatever is written after the service's end of stream is taken until its socket closes;
        // the write after that meets a reset.
        const auto give_up = clock_type::now() + std::chrono::seconds(20);
        // One byte every 50 ms for up to 20 seconds. dropped_after is measured from the moment the
        // oversized frame was announced.
        while (clock_type::now() < give_up) {
            if (const int error = conn.write("m"); error != 0) {
                outcome.dropped_after =
                    std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - announced_at);
                break;
            }
            ++outcome.writes_after_end;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    outcome.ended = conn.ended;
    outcome.read_errno = conn.read_errno;
    // SO_ERROR reports a pending socket error, such as one left by a reset, after the exchange.
    int error = 0;
    socklen_t size = sizeof(error);
    ::getsockopt(conn.fd(), SOL_SOCKET, SO_ERROR, &error, &size);
    outcome.socket_error = error;
    return outcome;
}

}  // namespace morvex::testing
