#pragma once

// Reads a quantity as the six bytes it is on the wire: unit, value type, then four value bytes.

#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::testing {

inline constexpr std::uint8_t float_type = 0;
inline constexpr std::uint8_t uint32_type = 1;
inline constexpr std::uint8_t int32_type = 2;
inline constexpr std::uint8_t error_type = 3;

// The codes that a quantity of error_type carries.
inline constexpr std::int32_t no_data = 1;
inline constexpr std::int32_t out_of_range = 5;
inline constexpr std::int32_t invalid_data = 6;

struct quantity_bytes {
    std::uint8_t unit;
    std::uint8_t type;
    std::uint32_t bits;

    float as_float() const { return std::bit_cast<float>(bits); }
    std::int32_t as_int32() const { return static_cast<std::int32_t>(bits); }
    bool operator==(const quantity_bytes&) const = default;
};

inline quantity_bytes bytes_of(const protocol::quantity& q) {
    static_assert(sizeof(protocol::quantity) == 6);
    unsigned char b[6];
    std::memcpy(b, &q, 6);
    quantity_bytes out{b[0], b[1], 0};
    std::memcpy(&out.bits, b + 2, 4);
    return out;
}

inline std::ostream& operator<<(std::ostream& os, const quantity_bytes& q) {
    return os << "unit(" << int{q.unit} << ") type(" << int{q.type} << ") bits(0x" << std::hex << q.bits
              << std::dec << ")";
}

// A quantity that no converter would write, to see whether a call touched it.
inline protocol::quantity sentinel_quantity() { return protocol::make_uint32_quantity(protocol::unit_from_code(0x6C), 0xA5A5A5A5u); }

}  // namespace morvex::testing
