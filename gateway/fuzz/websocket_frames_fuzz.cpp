// Arbitrary bytes as a stream of WebSocket frames from a client: every header read must lie
// within the bytes it was read from, and a frame the server makes must read back as itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/server/websocket_frame.hpp"

namespace {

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
        bytes += payload.size();
        left -= payload.size();
    }
    return 0;
}
