// Arbitrary bytes as a stream of WebSocket frames from a client: every header read must lie
// within the bytes it was read from, a frame the server makes must read back as itself, the
// UTF-8 check of a payload must not depend on where it was split, and a close frame is answered
// with a code that may be sent. The same bytes then reach a real connection over loopback: what
// it delivers is the input's messages in order up to where it refuses, text only as valid UTF-8
// and none over the limit; it answers pings in order, sends at most one close frame, last, with a
// code that may be sent (1009 only for a message the input makes too long), and it reports its
// opening and its close once each.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "http/server/connection_manager.hpp"
#include "http/server/limits.hpp"
#include "http/server/utf8_validator.hpp"
#include "http/server/websocket_close.hpp"
#include "http/server/websocket_connection.hpp"
#include "http/server/websocket_frame.hpp"
#include "morvex/gateway/ws/websocket_service.hpp"

namespace {

namespace server = morvex::gateway::http::server;
namespace websocket = morvex::gateway::http::server::websocket;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The server's own frame of that payload reads back final, unmasked and of that size.
void check_round_trip(const std::string& payload) {
    const std::string frame = websocket::make_frame(websocket::opcode::text, payload);
    websocket::frame_header header;
    require(websocket::read_header(frame.data(), frame.size(), header));
    require(header.fin && !header.masked && header.rsv == 0);
    require(header.op == static_cast<std::uint8_t>(websocket::opcode::text));
    require(header.payload_size == payload.size());
    require(header.header_size + payload.size() == frame.size());
}

// Fed in two pieces, cut where the payload's first byte says, the text is judged as when whole.
void check_utf8_split(const std::string& payload) {
    const bool whole = server::is_valid_utf8(payload);
    const std::size_t cut = payload.empty() ? 0 : static_cast<std::uint8_t>(payload[0]) % (payload.size() + 1);
    server::utf8_validator pieces;
    const bool first = pieces.feed(std::string_view(payload).substr(0, cut));
    pieces.feed(std::string_view(payload).substr(cut));
    require(pieces.complete() == whole);
    require(first || !whole);
}

void check_close(const std::string& payload) {
    const std::uint16_t reply = websocket::close_reply_code(payload);
    require(websocket::is_receivable_close_code(reply));
    if (payload.size() >= 2) {
        const auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                                     static_cast<std::uint8_t>(payload[1]));
        const std::string frame = websocket::make_close_frame(code);
        const bool unsendable = code == 1005 || code == 1006 || code == 1015;
        require(frame.size() == (unsendable ? 2u : 4u));
    }
}

// What the input asks of a connection, read with none of its checks but those on single frames
// that the RFC makes fatal: the messages its data frames make (fragments joined) and the pings,
// up to the client's close frame or the first frame that must end the connection.
struct asked {
    struct message {
        bool text = false;
        std::string payload;
    };
    std::vector<message> messages;
    std::vector<std::string> pings;
    // Some data frame's declared length takes its message past the limit.
    bool too_big = false;
    // The code the server answers the client's close frame with, when the input ends in one.
    std::uint16_t close_reply = 0;
};

asked what_is_asked(const char* bytes, std::size_t left) {
    asked result;
    std::string joined;
    bool text = false;
    websocket::frame_header header;
    while (websocket::read_header(bytes, left, header)) {
        bytes += header.header_size;
        left -= header.header_size;
        // Frames a server must fail the connection on (RFC 6455 sections 5.1, 5.2 and 5.5):
        // nothing of them or after them is delivered.
        const bool reserved_op = (header.op > 2 && header.op < 8) || header.op > 10;
        const bool bad_control = header.op >= 8 && (!header.fin || header.payload_size > 125);
        if (!header.masked || header.rsv != 0 || reserved_op || bad_control) {
            break;
        }
        const bool data = header.op == 0 || header.op == 1 || header.op == 2;
        if (data &&
            (header.payload_size > server::limits::max_websocket_message ||
             (header.op == 0 ? joined.size() : 0) + header.payload_size > server::limits::max_websocket_message)) {
            result.too_big = true;
        }
        if (header.payload_size > left) {
            break;
        }
        std::string payload(bytes, static_cast<std::size_t>(header.payload_size));
        bytes += payload.size();
        left -= payload.size();
        websocket::unmask(payload, header.mask);
        if (header.op == 8) {
            result.close_reply = websocket::close_reply_code(payload);
            break;
        }
        if (header.op == 9) {
            result.pings.push_back(payload);
        }
        if (!data) {
            continue;
        }
        if (header.op != 0) {
            joined.clear();
            text = header.op == 1;
        }
        joined += payload;
        if (header.fin) {
            result.messages.push_back({text, joined});
            joined.clear();
        }
    }
    return result;
}

// A loopback listener kept for the whole run, and the io_context that serves both ends.
struct loopback {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
};

const std::string handshake = "HTTP/1.1 101 Switching Protocols\r\n\r\n";

// Feeds the bytes to a connection, ends the client's sending side, and reads what the server
// sends until it closes; what it delivered and sent is checked against what the input asks.
void check_connection(const char* bytes, std::size_t size) {
    static loopback net;
    net.io.restart();
    // Both ends meet through the loop: libFuzzer's time-out alarm interrupts the wait of a
    // blocking connect or accept (which asio then throws as "Interrupted system call"), never
    // an asynchronous one.
    asio::ip::tcp::socket peer(net.io);
    asio::ip::tcp::socket accepted(net.io);
    asio::error_code connected;
    asio::error_code taken;
    peer.async_connect(net.acceptor.local_endpoint(), [&](const asio::error_code& error) { connected = error; });
    net.acceptor.async_accept(accepted, [&](const asio::error_code& error) { taken = error; });
    net.io.run();
    net.io.restart();
    require(!connected && !taken);

    std::vector<std::string> delivered;
    int opened = 0;
    int closed = 0;
    morvex::gateway::ws::websocket_service service;
    service.on_open = [&](const auto&, const auto&) { ++opened; };
    service.on_message = [&](const auto&, const std::string& message) { delivered.push_back(message); };
    service.on_close = [&](const auto&) { ++closed; };
    server::connection_manager manager;
    {
        auto connection =
            std::make_shared<server::websocket_connection>(std::move(accepted), manager, service, std::string());
        manager.add(connection);
        connection->start(handshake, {});
    }
    // The bytes fit the loopback buffers: the write never waits, so no alarm can interrupt it.
    asio::write(peer, asio::buffer(bytes, size));
    peer.shutdown(asio::ip::tcp::socket::shutdown_send);

    std::string sent;
    bool reset = false;
    std::array<char, 4096> buffer{};
    std::function<void()> read_more = [&] {
        peer.async_read_some(asio::buffer(buffer), [&](const asio::error_code& error, std::size_t got) {
            sent.append(buffer.data(), got);
            if (error) {
                reset = error != asio::error::eof;
                return;
            }
            read_more();
        });
    };
    read_more();
    net.io.run_for(std::chrono::seconds(30));
    require(net.io.stopped());  // everything ended: nothing hangs on a closed client
    require(opened == 1 && closed == 1);

    const asked input = what_is_asked(bytes, size);
    require(delivered.size() <= input.messages.size());
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        require(delivered[i] == input.messages[i].payload);
        require(delivered[i].size() <= server::limits::max_websocket_message);
        require(!input.messages[i].text || server::is_valid_utf8(delivered[i]));
    }

    require(sent.compare(0, handshake.size(), handshake) == 0);
    const char* out = sent.data() + handshake.size();
    std::size_t out_left = sent.size() - handshake.size();
    std::size_t pongs = 0;
    bool close_seen = false;
    websocket::frame_header header;
    while (out_left > 0) {
        const bool whole =
            websocket::read_header(out, out_left, header) && header.payload_size <= out_left - header.header_size;
        if (!whole) {
            require(reset);  // only a reset may cut a frame short
            break;
        }
        require(!close_seen);  // nothing after the close frame
        require(header.fin && !header.masked && header.rsv == 0);
        const std::string payload(out + header.header_size, static_cast<std::size_t>(header.payload_size));
        out += header.header_size + payload.size();
        out_left -= header.header_size + payload.size();
        if (header.op == static_cast<std::uint8_t>(websocket::opcode::pong)) {
            require(pongs < input.pings.size() && payload == input.pings[pongs]);
            ++pongs;
            continue;
        }
        require(header.op == static_cast<std::uint8_t>(websocket::opcode::close));
        close_seen = true;
        require(payload.empty() || payload.size() == 2);
        if (payload.size() == 2) {
            const auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                                         static_cast<std::uint8_t>(payload[1]));
            require(websocket::is_receivable_close_code(code));
            // A client that closes with 1009 has it echoed.
            require(code != websocket::close_code::too_big || input.too_big || input.close_reply == code);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t left = size;
    websocket::frame_header header;
    while (websocket::read_header(bytes, left, header)) {
        require(header.header_size >= 2 && header.header_size <= 14 && header.header_size <= left);
        require(header.op <= 0x0F && header.rsv <= 0x07);
        bytes += header.header_size;
        left -= header.header_size;
        if (header.payload_size > left) {
            break;  // the rest of this frame has not arrived
        }
        std::string payload(bytes, static_cast<std::size_t>(header.payload_size));
        if (header.masked) {
            std::string twice = payload;
            websocket::unmask(twice, header.mask);
            websocket::unmask(twice, header.mask);
            require(twice == payload);
            websocket::unmask(payload, header.mask);
        }
        check_round_trip(payload);
        check_utf8_split(payload);
        if (header.op == static_cast<std::uint8_t>(websocket::opcode::close)) {
            check_close(payload);
        }
        bytes += payload.size();
        left -= payload.size();
    }
    check_connection(reinterpret_cast<const char*>(data), size);
    return 0;
}
