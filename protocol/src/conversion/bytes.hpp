#pragma once

// Fixed-order readers of the multi-byte fields in raw sensor records, whatever the host's order.

#include <bit>
#include <cstdint>

namespace morvex::protocol::bytes {

inline std::uint16_t be16(const std::uint8_t* p, int i) {
    return static_cast<std::uint16_t>((p[i] << 8) | p[i + 1]);
}
inline std::int16_t sbe16(const std::uint8_t* p, int i) { return static_cast<std::int16_t>(be16(p, i)); }
inline std::uint16_t le16(const std::uint8_t* p, int i) {
    return static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8));
}
inline std::uint32_t be24(const std::uint8_t* p, int i) {
    return (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
}
inline std::uint32_t le24(const std::uint8_t* p, int i) {
    return p[i] | (std::uint32_t{p[i + 1]} << 8) | (std::uint32_t{p[i + 2]} << 16);
}
inline std::uint32_t be32(const std::uint8_t* p, int i) {
    return (std::uint32_t{p[i]} << 24) | be24(p, i + 1);
}
inline std::uint32_t le32(const std::uint8_t* p, int i) { return le24(p, i) | (std::uint32_t{p[i + 3]} << 24); }
// IEEE-754 single-precision numbers, most or least significant byte first.
inline float bef(const std::uint8_t* p, int i) { return std::bit_cast<float>(be32(p, i)); }
inline float lef(const std::uint8_t* p, int i) { return std::bit_cast<float>(le32(p, i)); }

}  // namespace morvex::protocol::bytes
