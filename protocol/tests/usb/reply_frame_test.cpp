/*
 * Checks reply frames by table: a reply is valid when its first byte echoes the request and its
 * last byte equals the XOR of every byte before it, and the payload is the bytes in between, empty
 * for invalid replies. For request 0x02, 0x02 ^ 0x04 = 0x06 passes and 0x07 fails.
 */
#include "morvex/protocol/usb/reply_frame.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using morvex::protocol::usb::is_valid_reply;
using morvex::protocol::usb::reply_payload;

struct frame_case {
    std::string name;
    std::uint8_t request;
    std::vector<std::uint8_t> reply;
    bool valid;
    std::vector<std::uint8_t> payload;
};

// Builds a 64-byte frame: 0x10 first, then 62 bytes of 0x11 that cancel in pairs under XOR, so the
// check byte comes out as 0x10.
std::vector<std::uint8_t> full_frame() {
    std::vector<std::uint8_t> frame(64, 0x11);
    frame[0] = 0x10;
    std::uint8_t check = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        check ^= frame[i];
    }
    frame.back() = check;
    return frame;
}

TEST(reply_frame, is_checked_by_echo_and_xor) {
    const auto full = full_frame();
    const std::vector<frame_case> cases = {
        {"empty payload", 0x02, {0x02, 0x02}, true, {}},
        {"one byte of payload", 0x02, {0x02, 0x04, 0x06}, true, {0x04}},
        {"chip id", 0x01, {0x01, 0x1E, 0x1F}, true, {0x1E}},
        {"nothing", 0x02, {}, false, {}},
        {"one byte", 0x02, {0x02}, false, {}},
        {"wrong echo with a right check", 0x02, {0x03, 0x04, 0x07}, false, {}},
        {"bad check", 0x02, {0x02, 0x04, 0x07}, false, {}},
        {"whole 64 bytes", 0x10, full, true, std::vector<std::uint8_t>(full.begin() + 1, full.end() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_reply(c.request, c.reply), c.valid);
        EXPECT_EQ(reply_payload(c.request, c.reply), c.payload);
    }
}

}  // namespace
