// The reply-frame check and payload extraction of vendor replies, fed arbitrary bytes: the first
// byte picks the request code, the rest is the reply. A valid frame must give back exactly the
// bytes between echo and check byte; anything else must give an empty payload.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "morvex/protocol/usb/reply_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t request = data[0];
    // A reply never exceeds the 64-byte data stage; longer inputs are cut like the transfer would.
    const std::size_t length = std::min(size - 1, morvex::protocol::usb::reply_capacity);
    const std::span<const std::uint8_t> reply(data + 1, length);
    const bool valid = morvex::protocol::usb::is_valid_reply(request, reply);
    const auto payload = morvex::protocol::usb::reply_payload(request, reply);
    if (valid) {
        if (payload.size() != reply.size() - 2 || !std::equal(payload.begin(), payload.end(), reply.begin() + 1)) {
            std::abort();
        }
    } else if (!payload.empty()) {
        std::abort();
    }
    return 0;
}
