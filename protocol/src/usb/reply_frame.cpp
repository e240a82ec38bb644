/*
 * Checks a reply frame that begins with the request byte and ends with the XOR of every earlier
 * byte, and extracts the bytes between them.
 */
#include "morvex/protocol/usb/reply_frame.hpp"

namespace morvex::protocol::usb {

bool is_valid_reply(std::uint8_t request, std::span<const std::uint8_t> reply) {
    if (reply.size() < 2 || reply.front() != request) {
        return false;
    }
    std::uint8_t check = 0;
    for (std::size_t i = 0; i + 1 < reply.size(); ++i) {
        check ^= reply[i];
    }
    return check == reply.back();
}

std::vector<std::uint8_t> reply_payload(std::uint8_t request, std::span<const std::uint8_t> reply) {
    if (!is_valid_reply(request, reply)) {
        return {};
    }
    // A two-byte frame yields an empty payload, the same as an invalid frame.
    return {reply.begin() + 1, reply.end() - 1};
}

}  // namespace morvex::protocol::usb
