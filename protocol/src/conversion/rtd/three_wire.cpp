/*
 * Turns the 3-wire ratio record into ohms: the code times the corrected reference, over the gain
 * times 2^23.
 */
#include "conversion/rtd/three_wire.hpp"

#include <cmath>

#include "conversion/bytes.hpp"

namespace morvex::protocol::conversion {
namespace {

constexpr double ohms_per_correction_step = 1.0 / 8192.0;  // 2^-13 ohm
constexpr double counts_at_reference = 8388608.0;          // 2^23

}  // namespace

double three_wire_ohms(const std::uint8_t* raw) {
    const double reference = bytes::be16(raw, 3) + bytes::sbe16(raw, 6) * ohms_per_correction_step;
    // ldexp(1, g) is 2^g, so a high nibble of 3 gives gain 8.
    const double gain = std::ldexp(1.0, raw[5] >> 4);
    return bytes::be24(raw, 0) * reference / (gain * counts_at_reference);
}

}  // namespace morvex::protocol::conversion
