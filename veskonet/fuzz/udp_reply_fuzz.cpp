// Parses arbitrary bytes as one discovery reply datagram. A reply is accepted exactly when the
// datagram holds a whole header with the magic number and a serial a device may have; what an
// accepted reply carries is read from the header's own bytes and stays within its bounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "morvex/veskonet/udp/reply.hpp"

namespace {

void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Byte offsets of the reply header: magic (2, big-endian), 4 opaque bytes, the device count, the
// serial field (7), the name length; the name follows.
constexpr std::size_t count_at = 6;
constexpr std::size_t serial_at = 7;
constexpr std::size_t serial_size = 7;
constexpr std::size_t header_size = 15;
constexpr std::size_t longest_name = 127;

// The serial field's bytes before its first NUL, when they are a usable serial: at least one
// byte, each printable ASCII, none of the MQTT topic's "/", "+" and "#".
bool usable_serial(const std::uint8_t* field, std::string& serial) {
    serial.clear();
    for (std::size_t i = 0; i < serial_size && field[i] != 0; ++i) {
        serial.push_back(static_cast<char>(field[i]));
    }
    if (serial.empty()) {
        return false;
    }
    for (const char c : serial) {
        if (c < 0x20 || c > 0x7E || c == '/' || c == '+' || c == '#') {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto reply = morvex::veskonet::udp::parse_reply(std::span<const std::uint8_t>(data, size));
    std::string serial;
    const bool whole = size >= header_size;
    const bool magic = whole && data[0] == 0x28 && data[1] == 0x9B;
    const bool usable = magic && usable_serial(data + serial_at, serial);
    require((reply.status == morvex::veskonet::udp::reply_status::accepted) == usable);
    if (!usable) {
        return 0;
    }
    require(reply.serial == serial && reply.serial.size() <= serial_size);
    require(reply.header.device_count == data[count_at]);
    require(reply.header.name_length == data[header_size - 1]);
    // The name: the bytes after the header, at most 127 of them whatever the datagram's size or
    // its name length say; invalid UTF-8 is replaced (up to three bytes for one).
    const std::size_t name_bytes = std::min(size, header_size + longest_name) - header_size;
    require(reply.name.size() <= 3 * name_bytes);
    bool ascii = true;
    for (std::size_t i = 0; i < name_bytes; ++i) {
        ascii = ascii && data[header_size + i] < 0x80;
    }
    if (ascii) {
        require(reply.name == std::string(reinterpret_cast<const char*>(data + header_size), name_bytes));
    }
    return 0;
}
