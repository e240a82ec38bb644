/*
 * Each record type with a multi-byte field gets its own pair of overloads, chosen by the
 * argument's type; every one takes the record by const reference and returns a converted copy.
 * Requests are meant to go through to_big_endian before they are written, and received responses
 * through from_big_endian before their fields are read. requests::discovery_payload has no
 * overload because it holds its magic as two bytes already in wire order (0x28, 0x9B).
 */
#pragma once

// Whole-record conversion between host order and the protocol's big-endian wire order, and the
// flag tests on a device header's flags. Records without a multi-byte field need no conversion.

#include <cstdint>

#include "morvex/veskonet/utils/records.hpp"

namespace morvex::veskonet {

// The 16-bit magic is the field that changes order here.
requests::hello_payload to_big_endian(const requests::hello_payload& record);
requests::hello_payload from_big_endian(const requests::hello_payload& record);
// Only the 32-bit microseconds count differs between the two orders.
requests::poll_payload to_big_endian(const requests::poll_payload& record);
requests::poll_payload from_big_endian(const requests::poll_payload& record);
requests::align_payload to_big_endian(const requests::align_payload& record);
requests::align_payload from_big_endian(const requests::align_payload& record);

// The discovery reply's 16-bit magic must be in host order before it is compared with
// magic_number.
responses::discovery_payload to_big_endian(const responses::discovery_payload& record);
responses::discovery_payload from_big_endian(const responses::discovery_payload& record);
responses::data_payload to_big_endian(const responses::data_payload& record);
responses::data_payload from_big_endian(const responses::data_payload& record);
responses::device_connect_payload to_big_endian(const responses::device_connect_payload& record);
responses::device_connect_payload from_big_endian(const responses::device_connect_payload& record);
responses::device_disconnect_payload to_big_endian(const responses::device_disconnect_payload& record);
responses::device_disconnect_payload from_big_endian(const responses::device_disconnect_payload& record);
// The 32-bit flags need converting before has_flags can test calpoints_flag; the serial and
// one-byte fields stay as they are.
responses::list_device_header_block_payload to_big_endian(const responses::list_device_header_block_payload& record);
responses::list_device_header_block_payload from_big_endian(const responses::list_device_header_block_payload& record);
// These overloads exist so that the result keeps the derived type; without them, a
// device_header_block_payload would pick the list overload and come back as the base record.
responses::device_header_block_payload to_big_endian(const responses::device_header_block_payload& record);
responses::device_header_block_payload from_big_endian(const responses::device_header_block_payload& record);
responses::list_channel_block_payload to_big_endian(const responses::list_channel_block_payload& record);
responses::list_channel_block_payload from_big_endian(const responses::list_channel_block_payload& record);
responses::device_channel_block_payload to_big_endian(const responses::device_channel_block_payload& record);
responses::device_channel_block_payload from_big_endian(const responses::device_channel_block_payload& record);
// All six doubles (8 bytes each, 48 in all) are converted as whole 8-byte values.
responses::list_calpoints_payload to_big_endian(const responses::list_calpoints_payload& record);
responses::list_calpoints_payload from_big_endian(const responses::list_calpoints_payload& record);
responses::device_calpoints_payload to_big_endian(const responses::device_calpoints_payload& record);
responses::device_calpoints_payload from_big_endian(const responses::device_calpoints_payload& record);
// The four value bytes are converted as one 32-bit word, whatever the type byte says they hold.
responses::data_channel_block_payload to_big_endian(const responses::data_channel_block_payload& record);
responses::data_channel_block_payload from_big_endian(const responses::data_channel_block_payload& record);

// True when every bit of mask is set in flags (always for the mask 0).
constexpr bool has_flags(std::uint32_t flags, std::uint32_t mask) { return (flags & mask) == mask; }
// A mask of 0 changes nothing. For example, clear_flags on 0x13 with calpoints_flag gives 0x03,
// after which has_flags(0x03, calpoints_flag) is false.
constexpr void set_flags(std::uint32_t& flags, std::uint32_t mask) { flags |= mask; }
constexpr void clear_flags(std::uint32_t& flags, std::uint32_t mask) { flags &= ~mask; }

// A signed count divided by 1000, the quotient truncated toward zero.
constexpr std::int64_t div_by_thousand(std::int64_t count) { return count / 1000; }

}  // namespace morvex::veskonet
