#pragma once

// One discovery reply datagram taken apart: a 15-byte header, then the server's name. Pure and
// socket-free, so that fuzzers and tests reach it directly.

#include <cstdint>
#include <span>
#include <string>

#include "morvex/veskonet/utils/records.hpp"

namespace morvex::veskonet::udp {

// The most bytes of a datagram that are looked at: the header and the longest name.
inline constexpr std::size_t max_reply_size = sizeof(responses::discovery_payload) + 127;

enum class reply_status {
    accepted,
    too_short,        // shorter than the header: dropped before any length is taken from it
    magic_mismatch,
    unusable_serial,  // empty, not printable ASCII, or holding "/", "+" or "#"
};

struct discovery_reply {
    reply_status status{reply_status::too_short};
    responses::discovery_payload header;  // host order
    std::string name;                     // the datagram's name bytes, invalid UTF-8 replaced
    std::string serial;
};

// Parses the first max_reply_size bytes of a datagram, with the debug and warning lines of a
// reply that is ignored or whose name length disagrees with its size.
discovery_reply parse_reply(std::span<const std::uint8_t> datagram);

}  // namespace morvex::veskonet::udp
