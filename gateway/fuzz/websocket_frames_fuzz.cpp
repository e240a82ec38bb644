// Arbitrary bytes as a stream of WebSocket frames from a client: every header read must lie
// within the bytes it was read from, a frame the server makes must read back as itself, the
// UTF-8 check of a payload must not depend on where it was split, and a close frame is answered
// with a code that may be sent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/server/utf8_validator.hpp"
#include "http/server/websocket_close.hpp"
#include "http/server/websocket_frame.hpp"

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
    return 0;
}
