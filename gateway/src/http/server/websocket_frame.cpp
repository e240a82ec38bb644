/*
 * Reads the header of a client frame and builds the server's frames in the WebSocket wire layout.
 * That layout is a byte of flags and opcode, then a length in 7, 16 or 64 bits, then, for client
 * frames, a four-byte mask. read_header consumes nothing; the caller uses header_size and
 * payload_size to cut the frame out once enough bytes have arrived.
 */
#include "http/server/websocket_frame.hpp"

namespace morvex::gateway::http::server::websocket {

bool read_header(const char* data, std::size_t size, frame_header& out) {
    if (size < 2) {
        return false;
    }
    const auto b0 = static_cast<std::uint8_t>(data[0]);
    const auto b1 = static_cast<std::uint8_t>(data[1]);
    frame_header header;
    header.fin = (b0 & 0x80) != 0;
    // The three reserved bits sit between FIN and the opcode.
    header.rsv = static_cast<std::uint8_t>((b0 >> 4) & 0x07);
    header.op = static_cast<std::uint8_t>(b0 & 0x0F);
    header.masked = (b1 & 0x80) != 0;
    const std::uint8_t length = b1 & 0x7F;
    std::size_t at = 2;
    // Length 126 means a 16-bit length follows and 127 a 64-bit one, both high byte first: bytes
    // 0x7E 0x01 0x00 give 256.
    if (length == 126) {
        if (size < at + 2) {
            return false;
        }
        header.payload_size = (std::uint64_t{static_cast<std::uint8_t>(data[2])} << 8) | static_cast<std::uint8_t>(data[3]);
        at += 2;
    } else if (length == 127) {
        if (size < at + 8) {
            return false;
        }
        for (std::size_t i = 0; i < 8; ++i) {
            header.payload_size = (header.payload_size << 8) | static_cast<std::uint8_t>(data[at + i]);
        }
        at += 8;
    } else {
        header.payload_size = length;
    }
    // A masked frame with a 300-byte payload has 2 + 2 + 4 = 8 header bytes.
    if (header.masked) {
        if (size < at + 4) {
            return false;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            header.mask[i] = static_cast<std::uint8_t>(data[at + i]);
        }
        at += 4;
    }
    header.header_size = at;
    // out is written only on success, so it is unchanged whenever false is returned.
    out = header;
    return true;
}

void unmask(std::string& payload, const std::uint8_t mask[4]) {
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Byte i is XORed with mask byte i mod 4, so applying the same mask twice restores the
        // payload.
        payload[i] = static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]);
    }
}

std::string make_frame(opcode op, const std::string& payload) {
    std::string frame;
    frame.reserve(payload.size() + 10);
    // 0x80 sets FIN, so every server frame is final; the mask bit in the next byte is never set.
    frame.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(op)));
    const std::uint64_t size = payload.size();
    // The shortest length form is chosen: up to 125 fits in the second byte, 126 to 65535 take two
    // more bytes, anything larger eight.
    if (size < 126) {
        frame.push_back(static_cast<char>(size));
    } else if (size <= 0xFFFF) {
        frame.push_back(static_cast<char>(126));
        frame.push_back(static_cast<char>((size >> 8) & 0xFF));
        frame.push_back(static_cast<char>(size & 0xFF));
    } else {
        frame.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((size >> shift) & 0xFF));
        }
    }
    frame += payload;
    return frame;
}

std::string make_close_frame(std::uint16_t code) {
    std::string payload;
    if (code == 1005 || code == 1006 || code == 1015) {
        return make_frame(opcode::close, payload);
    }
    payload.push_back(static_cast<char>((code >> 8) & 0xFF));
    payload.push_back(static_cast<char>(code & 0xFF));
    return make_frame(opcode::close, payload);
}

}  // namespace morvex::gateway::http::server::websocket
