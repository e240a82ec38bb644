#pragma once

// The packed records that the veskonet protocol puts on the wire, in both directions. Every
// multi-byte field is big-endian on the wire; the byte-order functions turn a whole record to and
// from host order. A response record starts with its code byte, which the reader sets itself;
// per-device blocks, request payloads and the discovery reply carry no code.

#include <array>
#include <cstdint>
#include <type_traits>

namespace morvex::veskonet {

// A serial number in the protocol's fixed 7-byte form: the characters, then NUL bytes.
using serial_field = std::array<char, 7>;

// The protocol's magic number, in hello requests, discovery probes and discovery replies.
inline constexpr std::uint16_t magic_number = 0x289B;

#pragma pack(push, 1)

namespace requests {

struct hello_payload {
    std::uint16_t magic{magic_number};
    std::uint8_t first{0};
    std::uint8_t second{0};
};

struct subscribe_payload {
    serial_field serial{};
};

struct unsubscribe_payload {
    serial_field serial{};
};

struct poll_payload {
    std::uint32_t microseconds{0};
};

struct align_payload {
    std::int64_t value{0};
};

// The UDP discovery probe: the bytes of a hello request with 1 and 1, magic already big-endian.
struct discovery_payload {
    std::uint8_t code{0x00};
    std::array<std::uint8_t, 2> magic{0x28, 0x9B};
    std::uint8_t first{0x01};
    std::uint8_t second{0x01};
};

}  // namespace requests

namespace responses {

struct discovery_payload {
    std::uint16_t magic{0};
    std::array<std::uint8_t, 4> opaque{};
    std::uint8_t device_count{0};
    serial_field serial{};
    std::uint8_t name_length{0};
};

struct hello_payload {
    std::uint8_t code{0};
    std::uint8_t protocol{0};
    std::uint8_t version_maj{0};
    std::uint8_t version_min{0};
    std::uint8_t version_rev{0};
    serial_field serial{};
    std::uint8_t name_length{0};
};

struct subscribe_payload {
    std::uint8_t code{2};
    std::uint8_t error{0};
    serial_field serial{};
};

struct unsubscribe_payload {
    std::uint8_t code{3};
    std::uint8_t error{0};
    serial_field serial{};
};

struct list_payload {
    std::uint8_t code{1};
    std::uint8_t device_count{0};
};

struct data_payload {
    std::uint8_t code{4};
    std::uint64_t word64{0};
};

struct device_connect_payload {
    std::uint8_t code{5};
    std::uint64_t word64{0};
};

struct device_disconnect_payload {
    std::uint8_t code{6};
    std::uint64_t word64{0};
    serial_field serial{};
};

// Bit of a device header's flags: a calibration-points block follows every channel block.
inline constexpr std::uint32_t calpoints_flag = 0x10;

struct list_device_header_block_payload {
    serial_field serial{};
    std::uint8_t firmware_version_major{0};
    std::uint8_t firmware_version_minor{0};
    std::uint8_t device_port{0};
    std::uint32_t flags{0};
    std::uint8_t channel_count{0};
    std::uint8_t name_length{0};
};

struct list_channel_block_payload {
    std::uint16_t chip_id{0};
};

// The three user-calibration points of one channel: x1, y1, x2, y2, x3, y3.
struct list_calpoints_payload {
    double x1{0};
    double y1{0};
    double x2{0};
    double y2{0};
    double x3{0};
    double y3{0};
};

struct device_header_block_payload : list_device_header_block_payload {};
struct device_channel_block_payload : list_channel_block_payload {};
struct device_calpoints_payload : list_calpoints_payload {};

struct data_device_block_payload {
    serial_field serial{};
};

// The wire form of a quantity: unit code, value type, four value bytes.
struct data_channel_block_payload {
    std::uint8_t unit{0};
    std::uint8_t type{0};
    std::uint32_t value{0};
};

}  // namespace responses

#pragma pack(pop)

namespace detail {
template <typename Record, std::size_t Size>
constexpr bool is_wire_record = sizeof(Record) == Size && alignof(Record) == 1 &&
                                std::is_trivially_copyable_v<Record>;
}  // namespace detail

static_assert(detail::is_wire_record<requests::hello_payload, 4>);
static_assert(detail::is_wire_record<requests::subscribe_payload, 7>);
static_assert(detail::is_wire_record<requests::unsubscribe_payload, 7>);
static_assert(detail::is_wire_record<requests::poll_payload, 4>);
static_assert(detail::is_wire_record<requests::align_payload, 8>);
static_assert(detail::is_wire_record<requests::discovery_payload, 5>);
static_assert(detail::is_wire_record<responses::discovery_payload, 15>);
static_assert(detail::is_wire_record<responses::hello_payload, 13>);
static_assert(detail::is_wire_record<responses::subscribe_payload, 9>);
static_assert(detail::is_wire_record<responses::unsubscribe_payload, 9>);
static_assert(detail::is_wire_record<responses::list_payload, 2>);
static_assert(detail::is_wire_record<responses::data_payload, 9>);
static_assert(detail::is_wire_record<responses::device_connect_payload, 9>);
static_assert(detail::is_wire_record<responses::device_disconnect_payload, 16>);
static_assert(detail::is_wire_record<responses::list_device_header_block_payload, 16>);
static_assert(detail::is_wire_record<responses::device_header_block_payload, 16>);
static_assert(detail::is_wire_record<responses::list_channel_block_payload, 2>);
static_assert(detail::is_wire_record<responses::device_channel_block_payload, 2>);
static_assert(detail::is_wire_record<responses::list_calpoints_payload, 48>);
static_assert(detail::is_wire_record<responses::device_calpoints_payload, 48>);
static_assert(detail::is_wire_record<responses::data_device_block_payload, 7>);
static_assert(detail::is_wire_record<responses::data_channel_block_payload, 6>);

}  // namespace morvex::veskonet
