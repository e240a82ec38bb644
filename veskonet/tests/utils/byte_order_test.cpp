/*
 * Checks each wire record against its exact big-endian bytes and reads those bytes back into host
 * values, plus the flag helpers and div_by_thousand. wire_hex turns a host record into big-endian
 * order and hex-dumps its raw memory; from_wire does the reverse from hex text. Because both copy
 * whole records bytewise, the record's sizeof must equal its wire length.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "morvex/veskonet/utils/byte_order.hpp"
#include "test_support.hpp"

namespace morvex::veskonet {
namespace {

using testing::from_hex;
using testing::to_hex;

template <typename Record>
std::string wire_hex(const Record& record) {
    const Record wire = to_big_endian(record);
    // Dumps the object's memory as it sits, so any padding bytes in the record would show up in
    // the expected string.
    return to_hex(reinterpret_cast<const std::uint8_t*>(&wire), sizeof(wire));
}

template <typename Record>
Record from_wire(const std::string& hex) {
    const auto raw = from_hex(hex);
    Record record;
    // A wrong-length hex string or a record whose size differs from its wire length fails here
    // before the memcpy.
    EXPECT_EQ(raw.size(), sizeof(Record));
    std::memcpy(&record, raw.data(), sizeof(Record));
    return from_big_endian(record);
}

// Each record with a multi-byte field: host values, their wire bytes, and back.
TEST(byte_order, records_round_trip_through_their_wire_bytes) {
    requests::hello_payload hello;
    hello.first = 1;
    hello.second = 2;
    // hello.magic is never assigned, so the leading 289b shows the record supplies the magic
    // itself.
    EXPECT_EQ(wire_hex(hello), "289b0102");
    EXPECT_EQ(from_wire<requests::hello_payload>("289b0102").magic, 0x289B);

    requests::poll_payload poll{1000000};
    // 1000000 is 0x000F4240, sent most significant byte first.
    EXPECT_EQ(wire_hex(poll), "000f4240");
    EXPECT_EQ(from_wire<requests::poll_payload>("000f4240").microseconds, 1000000u);

    requests::align_payload align{-2};
    // -2 as eight-byte two's complement is all ff except a final fe.
    EXPECT_EQ(wire_hex(align), "fffffffffffffffe");
    EXPECT_EQ(std::int64_t{from_wire<requests::align_payload>("fffffffffffffffe").value}, -2);

    const auto discovery = from_wire<responses::discovery_payload>("289b 01020304 03 41423132333435 00");
    EXPECT_EQ(std::uint16_t{discovery.magic}, 0x289B);
    // Only multi-byte fields are swapped; a byte array like opaque keeps its order.
    EXPECT_EQ(discovery.opaque[0], 1);  // the other bytes stay as they came
    EXPECT_EQ(discovery.device_count, 3);

    const auto data = from_wire<responses::data_payload>("04 0000000000000102");
    // 0x0102 is 1 * 256 + 2 = 258, confirming the 8-byte word follows the single leading byte with
    // no gap.
    EXPECT_EQ(std::uint64_t{data.word64}, 258u);
    EXPECT_EQ(std::uint64_t{from_wire<responses::device_connect_payload>("05 0000000000000100").word64}, 256u);
    const auto gone = from_wire<responses::device_disconnect_payload>("06 0000000000000100 44455630303031");
    EXPECT_EQ(std::uint64_t{gone.word64}, 256u);
    EXPECT_EQ(std::string(gone.serial.data(), 7), "DEV0001");

    const auto header = from_wire<responses::device_header_block_payload>("44455630303031 01 02 03 00000011 04 05");
    EXPECT_EQ(std::uint32_t{header.flags}, 0x11u);
    EXPECT_EQ(header.channel_count, 4);
    EXPECT_EQ(header.name_length, 5);
    EXPECT_EQ(std::uint16_t{from_wire<responses::list_channel_block_payload>("0102").chip_id}, 0x0102);

    // Six IEEE 754 doubles 1.0 through 6.0; 3ff0000000000000 is 1.0 and 4000000000000000 is 2.0.
    const auto points = from_wire<responses::list_calpoints_payload>(
        "3ff0000000000000 4000000000000000 4008000000000000 4010000000000000 4014000000000000 4018000000000000");
    EXPECT_EQ(double{points.x1}, 1.0);
    EXPECT_EQ(double{points.y1}, 2.0);
    EXPECT_EQ(double{points.y3}, 6.0);
    // Writing the record back must give the same 48 bytes that were read in.
    EXPECT_EQ(wire_hex(points),
              "3ff00000000000004000000000000000400800000000000040100000000000004014000000000000"
              "4018000000000000");

    const auto value = from_wire<responses::data_channel_block_payload>("01 00 3f800000");
    EXPECT_EQ(value.unit, 1);
    EXPECT_EQ(value.type, 0);
    float as_float;
    // value is held as a raw 32-bit word, so it is read back as a float through memcpy; 3f800000
    // is 1.0f in IEEE 754.
    std::memcpy(&as_float, &value.value, 4);
    EXPECT_EQ(as_float, 1.0f);
}

TEST(byte_order, flag_tests) {
    struct row {
        std::uint32_t flags;
        std::uint32_t mask;
        bool expected;
    };
    for (const row& r : {row{0x10, 0x10, true}, row{0x11, 0x10, true}, row{0xFFFFFFFF, 0x10, true},
                         row{0x00, 0x10, false}, row{0x0F, 0x10, false}, row{0x00, 0x00, true},
                         row{0x1234, 0x00, true}}) {
        // has_flags is true only when every bit of the mask is set, so the empty mask passes for
        // any flags.
        EXPECT_EQ(has_flags(r.flags, r.mask), r.expected) << r.flags << " " << r.mask;
    }
    std::uint32_t flags = 0x01;
    set_flags(flags, 0x10);
    EXPECT_EQ(flags, 0x11u);
    clear_flags(flags, 0x01);
    EXPECT_EQ(flags, 0x10u);
    // Division truncates toward zero: -1999 gives -1, not the -2 that rounding down would give.
    EXPECT_EQ(div_by_thousand(-1999), -1);
    EXPECT_EQ(div_by_thousand(1999), 1);
}

}  // namespace
}  // namespace morvex::veskonet
