/*
 * Converts wire payload records between host order and big-endian. Each record type has a convert
 * helper that swaps only its multi-byte fields. A byte swap undoes itself, so the macro at the end
 * defines to_big_endian and from_big_endian for every record from that one helper. The list and
 * device forms of the header, channel and calpoints blocks share templates that swap the same
 * named fields. On a big-endian host every swap hands its value back unchanged.
 */
#include "morvex/veskonet/utils/byte_order.hpp"

#include <bit>

namespace morvex::veskonet {

namespace {

// The swap logic handles only these two byte orders, so a host with a mixed order fails to compile
// here.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Swaps an integer between host order and big-endian; the same operation in both directions.
template <typename T>
T swap_big(T value) {
    // if constexpr means only the branch for T's size is instantiated. On a little-endian host a
    // 4-byte 0x11223344 comes back as 0x44332211.
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(value)));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
    } else {
        // Any size other than 1, 2, 4 or 8 stops the build here instead of passing an unswapped
        // value through.
        static_assert(sizeof(T) == 8);
        return static_cast<T>(__builtin_bswap64(static_cast<std::uint64_t>(value)));
    }
}

// The byte-swap builtins take only integers, so a double is swapped through its exact 64-bit
// pattern using bit_cast.
double swap_big(double value) { return std::bit_cast<double>(swap_big(std::bit_cast<std::uint64_t>(value))); }

// Only the named field is swapped, and every other field of the copied record passes through as it
// was.
requests::hello_payload convert(requests::hello_payload r) {
    r.magic = swap_big(r.magic);
    return r;
}
requests::poll_payload convert(requests::poll_payload r) {
    r.microseconds = swap_big(r.microseconds);
    return r;
}
requests::align_payload convert(requests::align_payload r) {
    r.value = swap_big(r.value);
    return r;
}
responses::discovery_payload convert(responses::discovery_payload r) {
    r.magic = swap_big(r.magic);
    return r;
}
responses::data_payload convert(responses::data_payload r) {
    r.word64 = swap_big(r.word64);
    return r;
}
responses::device_connect_payload convert(responses::device_connect_payload r) {
    r.word64 = swap_big(r.word64);
    return r;
}
responses::device_disconnect_payload convert(responses::device_disconnect_payload r) {
    r.word64 = swap_big(r.word64);
    return r;
}
// Both header block forms are converted through this template, which swaps only their flags field.
template <typename Header>
Header convert_header(Header r) {
    r.flags = swap_big(r.flags);
    return r;
}
// Both channel block forms are converted through this template, which swaps only chip_id.
template <typename Channel>
Channel convert_channel(Channel r) {
    r.chip_id = swap_big(r.chip_id);
    return r;
}
template <typename Calpoints>
Calpoints convert_calpoints(Calpoints r) {
    r.x1 = swap_big(r.x1);
    r.y1 = swap_big(r.y1);
    r.x2 = swap_big(r.x2);
    r.y2 = swap_big(r.y2);
    r.x3 = swap_big(r.x3);
    r.y3 = swap_big(r.y3);
    return r;
}
responses::data_channel_block_payload convert(responses::data_channel_block_payload r) {
    r.value = swap_big(r.value);
    return r;
}

}  // namespace

// Both directions call the same helper, because swapping to big-endian and swapping back are the
// same operation.
#define MORVEX_VESKONET_BYTE_ORDER(type, how)                                                    \
    type to_big_endian(const type& record) { return how(record); }                              \
    type from_big_endian(const type& record) { return how(record); }

MORVEX_VESKONET_BYTE_ORDER(requests::hello_payload, convert)
MORVEX_VESKONET_BYTE_ORDER(requests::poll_payload, convert)
MORVEX_VESKONET_BYTE_ORDER(requests::align_payload, convert)
MORVEX_VESKONET_BYTE_ORDER(responses::discovery_payload, convert)
MORVEX_VESKONET_BYTE_ORDER(responses::data_payload, convert)
MORVEX_VESKONET_BYTE_ORDER(responses::device_connect_payload, convert)
MORVEX_VESKONET_BYTE_ORDER(responses::device_disconnect_payload, convert)
MORVEX_VESKONET_BYTE_ORDER(responses::list_device_header_block_payload, convert_header)
MORVEX_VESKONET_BYTE_ORDER(responses::device_header_block_payload, convert_header)
MORVEX_VESKONET_BYTE_ORDER(responses::list_channel_block_payload, convert_channel)
MORVEX_VESKONET_BYTE_ORDER(responses::device_channel_block_payload, convert_channel)
MORVEX_VESKONET_BYTE_ORDER(responses::list_calpoints_payload, convert_calpoints)
MORVEX_VESKONET_BYTE_ORDER(responses::device_calpoints_payload, convert_calpoints)
MORVEX_VESKONET_BYTE_ORDER(responses::data_channel_block_payload, convert)

#undef MORVEX_VESKONET_BYTE_ORDER

}  // namespace morvex::veskonet
