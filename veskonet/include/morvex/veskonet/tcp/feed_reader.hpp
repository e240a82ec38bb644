#pragma once

// Hands a whole byte stream to a response reader in the pieces it asks for, for callers that hold
// the stream at once (fuzz targets, tests) rather than reading it from a socket.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "morvex/veskonet/tcp/response_reader.hpp"

namespace morvex::veskonet::tcp {

// Feeds until the bytes run out, the reader finds a protocol error or go_on() turns false
// (asked before each piece); returns how many bytes were consumed.
template <typename Predicate>
std::size_t feed_reader(response_reader& reader, const std::uint8_t* data, std::size_t size, Predicate go_on) {
    std::size_t at = 0;
    while (at < size && go_on()) {
        auto want = reader.next_buffer();
        if (want.empty() || size - at < want.size()) {
            break;
        }
        std::copy(data + at, data + at + want.size(), want.begin());
        at += want.size();
        if (!reader.consume()) {
            break;
        }
    }
    return at;
}

inline std::size_t feed_reader(response_reader& reader, const std::uint8_t* data, std::size_t size) {
    return feed_reader(reader, data, size, [] { return true; });
}

}  // namespace morvex::veskonet::tcp
