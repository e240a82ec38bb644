// Parses arbitrary bytes as one discovery reply datagram.

#include <cstddef>
#include <cstdint>
#include <span>

#include "morvex/veskonet/udp/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto reply = morvex::veskonet::udp::parse_reply(std::span<const std::uint8_t>(data, size));
    if (reply.status == morvex::veskonet::udp::reply_status::accepted && reply.serial.empty()) {
        __builtin_trap();
    }
    return 0;
}
