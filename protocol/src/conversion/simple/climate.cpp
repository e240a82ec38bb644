// Digital temperature and humidity sensors whose count has a fixed scale.

#include "conversion/bytes.hpp"
#include "conversion/outcome.hpp"
#include "morvex/protocol/conversion/simple/simple.hpp"

namespace morvex::protocol {

using namespace conversion;

bool conv_mcp980x_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    // Every converter here first checks through raw_fits that the record holds two bytes, and
    // returns false at once if it does not.
    if (!raw_fits(out, unit::celsius, raw, raw_size, 2)) {
        return false;
    }
    // The upper 12 bits of the word form a signed count of 1/16 degree.
    const int count = bytes::sbe16(raw, 0) >> 4;
    // Example: word 0x0190 shifts to count 25, giving 1.5625 °C; word 0xFFF0 shifts to -1, giving
    // -0.0625 °C.
    return deliver_float(out, unit::celsius, count * 0.0625);
}

bool conv_cc2_humidity(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::relative_humidity, raw, raw_size, 2)) {
        return false;
    }
    // The top two bits of byte 0 are dropped, leaving a 14-bit count from 0 to 16383.
    const int count = (raw[0] & 0x3F) * 256 + raw[1];
    // 0.00006103515625 is 1/16384, so the largest count, 16383, gives just under 100 %RH.
    return deliver_float(out, unit::relative_humidity, count * 0.00006103515625 * 100.0);
}

bool conv_cc2_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::celsius, raw, raw_size, 2)) {
        return false;
    }
    // The count is byte 0 followed by the top six bits of byte 1: bytes 0x66 0x66 give 102 · 64 +
    // 25 = 6553.
    const int count = raw[0] * 64 + (raw[1] >> 2);
    // The count spans -40 °C at 0 to just under 125 °C at 16383.
    return deliver_float(out, unit::celsius, count * 0.00006103515625 * 165.0 - 40.0);
}

bool conv_sht3x_humidity(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::relative_humidity, raw, raw_size, 2)) {
        return false;
    }
    // Full scale 65535 maps to exactly 100 %RH.
    return deliver_float(out, unit::relative_humidity, bytes::be16(raw, 0) / 65535.0 * 100.0);
}

bool conv_sht3x_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::celsius, raw, raw_size, 2)) {
        return false;
    }
    // The 175u factor makes the product unsigned, with room for 65535 · 175 = 11468625.
    const std::uint32_t scaled = bytes::be16(raw, 0) * 175u;
    // Example: word 26214 gives 26214 · 175 / 65535 − 45 = 70 − 45 = 25 °C.
    return deliver_float(out, unit::celsius, scaled / 65535.0 - 45.0);
}

bool conv_thermocouple_direct(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::celsius, raw, raw_size, 2)) {
        return false;
    }
    // Unlike the MCP980x, the whole signed word is scaled with no shift, so 0x0190 gives 400 ·
    // 0.0625 = 25 °C.
    return deliver_float(out, unit::celsius, bytes::sbe16(raw, 0) * 0.0625);
}

}  // namespace morvex::protocol
