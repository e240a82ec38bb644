/*
 * Holds one byte-sized constant per unit, each with a distinct value, so a new unit needs a code
 * that none of the others uses.
 */
#pragma once

// Unit codes in which the raw converters deliver their results.

#include <cstdint>

namespace morvex::protocol::conversion::units {

// The codes are not contiguous: 0x00, 0x01, 0x04 and 0x09, then a run from 0x19 to 0x1D and higher
// groups.
inline constexpr std::uint8_t raw = 0x00;
inline constexpr std::uint8_t celsius = 0x01;
inline constexpr std::uint8_t relative_humidity = 0x04;
inline constexpr std::uint8_t pascal = 0x09;
inline constexpr std::uint8_t percent = 0x19;
inline constexpr std::uint8_t ppm = 0x1A;
inline constexpr std::uint8_t ppb = 0x1B;
inline constexpr std::uint8_t microgram_per_m3 = 0x1C;
inline constexpr std::uint8_t particles_per_cm3 = 0x1D;
inline constexpr std::uint8_t lux = 0x30;
inline constexpr std::uint8_t microwatt_per_cm2 = 0x31;
inline constexpr std::uint8_t micrometre = 0x64;
inline constexpr std::uint8_t arbitrary = 0x70;

}  // namespace morvex::protocol::conversion::units
