#pragma once

// The 8-byte record of a 3-wire platinum element measured as a ratio against a reference
// resistance, shared by the PT100 (chips 52, 184) and PT1000 (chip 54) converters:
//   bytes 0-2  converter code, unsigned big-endian (2^23 counts for the reference at gain 1)
//   bytes 3-4  reference resistance in ohms, unsigned big-endian
//   byte 5     high nibble: gain exponent g; low nibble not read
//   bytes 6-7  signed correction of the reference in units of 2^-13 ohm, big-endian

#include <cstdint>

namespace morvex::protocol::conversion {

inline constexpr std::uint8_t three_wire_record_size = 8;

// The element's resistance in ohms: code · (reference + correction) / (2^g · 2^23).
double three_wire_ohms(const std::uint8_t* raw);

}  // namespace morvex::protocol::conversion
