#pragma once

// Lays out one request: the code byte, then the payload record's bytes as they are.

#include <cstring>

#include "morvex/veskonet/tcp/requests.hpp"

namespace morvex::veskonet::requests::detail {

inline frame make_frame(code request_code) {
    frame result;
    result.bytes[0] = static_cast<std::uint8_t>(request_code);
    result.size = 1;
    return result;
}

template <typename Payload>
frame make_frame(code request_code, const Payload& payload) {
    static_assert(sizeof(Payload) <= sizeof(frame::bytes) - 1);
    frame result = make_frame(request_code);
    std::memcpy(result.bytes.data() + 1, &payload, sizeof(Payload));
    result.size = static_cast<std::uint8_t>(1 + sizeof(Payload));
    return result;
}

}  // namespace morvex::veskonet::requests::detail
