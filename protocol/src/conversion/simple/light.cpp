// Light and UV sensors: plain counts, or counts with a fixed responsivity.

#include "conversion/bytes.hpp"
#include "conversion/outcome.hpp"
#include "morvex/protocol/conversion/simple/simple.hpp"

namespace morvex::protocol {

using namespace conversion;

namespace {

// A little-endian 16-bit count delivered unscaled.
bool pass_le16_count(quantity& out, unit u, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, u, raw, raw_size, 2)) {
        return false;
    }
    // le16 takes byte 0 as the low byte, so bytes 0x34 0x12 deliver 4660 unscaled as an unsigned
    // integer.
    return deliver_uint32(out, u, bytes::le16(raw, 0));
}

// Shared by the two UV channels, which differ only in their responsivity factor; the unit is
// always microwatt per square centimetre.
bool scale_le16_count(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, double factor) {
    if (!raw_fits(out, unit::microwatt_per_square_centimetre, raw, raw_size, 2)) {
        return false;
    }
    // Example: a count of 1000 with factor 0.93 delivers 930 µW/cm² as a float.
    return deliver_float(out, unit::microwatt_per_square_centimetre, bytes::le16(raw, 0) * factor);
}

}  // namespace

// Both TSL channels take the same unscaled path and are tagged unit::raw.
bool conv_tsl2561_channel(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return pass_le16_count(out, unit::raw, raw, raw_size);
}

bool conv_tsl2568_channel(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return pass_le16_count(out, unit::raw, raw, raw_size);
}

// Same count path as the TSL channels, but tagged unit::arbitrary instead of unit::raw.
bool conv_veml6030_white(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return pass_le16_count(out, unit::arbitrary, raw, raw_size);
}

// UVA multiplies the count by 0.93 and UVB by 2.1, so an equal count of 100 reads 93 and 210.
bool conv_veml6075_uva(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return scale_le16_count(out, raw, raw_size, 0.93);
}

bool conv_veml6075_uvb(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return scale_le16_count(out, raw, raw_size, 2.1);
}

bool conv_color_intensity(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    // Needs three bytes, one more than the 16-bit counts above.
    if (!raw_fits(out, unit::arbitrary, raw, raw_size, 3)) {
        return false;
    }
    // le24 is little-endian: bytes 0x01 0x00 0x01 give 65537.
    return deliver_uint32(out, unit::arbitrary, bytes::le24(raw, 0));
}

}  // namespace morvex::protocol
