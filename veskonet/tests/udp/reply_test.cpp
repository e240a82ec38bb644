/*
 * Builds discovery reply datagrams by hand and checks how parse_reply classifies them and what it
 * logs. A reply is the two magic bytes, four opaque bytes, the device count, a 7-byte serial
 * padded with zeros, a name length byte and the name. Accepted replies keep the name bytes that
 * are actually there, up to 127, with invalid UTF-8 replaced; datagrams that are too short, carry
 * the wrong magic or a serial that is not acceptable are given a status naming the reason.
 */
#include <gtest/gtest.h>

#include "morvex/testing/log_capture.hpp"
#include "morvex/veskonet/udp/reply.hpp"
#include "test_support.hpp"

namespace morvex::veskonet::udp {
namespace {

using namespace veskonet::testing;

// The serial is cut or padded to 7 bytes, so name_length and the name can be set apart to test a
// length byte that disagrees with the data.
bytes reply(const std::string& serial, std::uint8_t name_length, const std::string& name, std::uint8_t devices = 3) {
    bytes serial_bytes(serial.begin(), serial.end());
    serial_bytes.resize(7, 0);
    return bytes{0x28, 0x9B, 9, 9, 9, 9, devices} + serial_bytes + bytes{name_length} + ascii(name);
}

TEST(discovery_reply, accepted_replies) {
    morvex::testing::log_capture log;
    const auto hub1 = reply("AB12345", 4, "hub1");
    // 2 magic + 4 opaque + 1 count + 7 serial + 1 length + 4 name = 19.
    ASSERT_EQ(hub1.size(), 19u);
    auto parsed = parse_reply(hub1);
    EXPECT_EQ(parsed.status, reply_status::accepted);
    EXPECT_EQ(parsed.name, "hub1");
    EXPECT_EQ(parsed.serial, "AB12345");
    EXPECT_EQ(parsed.header.device_count, 3);
    EXPECT_EQ(parsed.header.opaque[0], 9);
    EXPECT_TRUE(log.lines().empty());

    // Declared 9 but only 4 name bytes follow: the reply is still accepted with the 4 bytes
    // present, and the mismatch is only logged.
    parsed = parse_reply(reply("AB12345", 9, "hub1"));
    EXPECT_EQ(parsed.name, "hub1");
    EXPECT_TRUE(logged(log, "debug", "received name length(4) is not matching expected length(9)"));

    // Only 127 name bytes are looked at.
    log.clear();
    parsed = parse_reply(reply("AB12345", 130, std::string(130, 'n')));
    EXPECT_EQ(parsed.name, std::string(127, 'n'));
    EXPECT_TRUE(logged(log, "debug", "received name length(127) is not matching expected length(130)"));

    // The NUL byte is kept and 0xFF becomes U+FFFD, so a 3-byte name turns into 5 bytes.
    parsed = parse_reply(reply("AB12345", 3, std::string("a\0\xFF", 3)));
    EXPECT_EQ(parsed.name, std::string("a\0\xEF\xBF\xBD", 5));
}

TEST(discovery_reply, ignored_datagrams) {
    const auto valid = reply("AB12345", 4, "hub1");
    // Sizes 0 to 14 cover everything up to and including the length byte missing, so 15 bytes, a
    // reply with an empty name, is the shortest one not refused as too short.
    for (std::size_t size = 0; size < 15; ++size) {
        morvex::testing::log_capture log;
        EXPECT_EQ(parse_reply(std::span(valid.data(), size)).status, reply_status::too_short) << size;
        EXPECT_TRUE(logged(log, "debug", "datagram of (" + std::to_string(size) + ") bytes is shorter")) << size;
    }
    morvex::testing::log_capture log;
    auto wrong_magic = valid;
    wrong_magic[1] = 0x9C;
    EXPECT_EQ(parse_reply(wrong_magic).status, reply_status::magic_mismatch);
    EXPECT_TRUE(logged(log, "debug", "udp client: magic number mismatch: ignoring..."));
    for (const std::string serial : {"", "A/B", "A+B", "A#B"}) {
        // An empty serial is all zero bytes in the field, and it alone also produces the error
        // line checked after the loop.
        EXPECT_EQ(parse_reply(reply(serial, 4, "hub1")).status, reply_status::unusable_serial) << serial;
    }
    EXPECT_TRUE(logged(log, "error", "serial is empty: consider initializing it..."));
}

}  // namespace
}  // namespace morvex::veskonet::udp
