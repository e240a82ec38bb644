// PT100 converters: the 6-byte two-code record, the 3-wire ratio record and the 2-wire record.

#include "conversion/bytes.hpp"
#include "conversion/outcome.hpp"
#include "conversion/rtd/excitation.hpp"
#include "conversion/rtd/temperature.hpp"
#include "conversion/rtd/three_wire.hpp"
#include "conversion/rtd_record.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/protocol/conversion/rtd/rtd.hpp"

namespace morvex::protocol {

using namespace conversion;

namespace {

// Both the two-code and the 2-wire record are 6 bytes.
constexpr std::uint8_t two_code_size = 6;
constexpr std::uint8_t two_wire_size = 6;
// The correction is a signed little-endian 16-bit count. A calibration of 0 bytes means no
// correction, 1 byte is rejected, and 2 or more are accepted.
constexpr std::uint8_t current_correction_size = 2;

// Two-code record: 15.625 µV per count, code 1 at gain 2, code 2 at gain 8; 1 mA nominal.
constexpr double volts_per_count = 1.5625e-5;
constexpr double nominal_amps = 0.001;
// 0.1 µA per step: a correction of -50 gives 1 mA minus 5 µA, or 0.995 mA.
constexpr double amps_per_correction_step = 1e-7;
// Only the low 18 bits of each big-endian 24-bit code are kept.
constexpr std::uint32_t low_18_bits = 0x3FFFF;

// Sizes are tested before pointers, and cal_size 0 is valid.
bool two_code_sizes_fit(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                        std::uint8_t cal_size) {
    if (raw_size < two_code_size) {
        MORVEX_LOG(trace, "invalid raw data length: raw({}), expected raw({})", raw_size, two_code_size);
        return fail(out, unit::celsius, status_code::InvalidData);
    }
    if (cal_size == 1) {
        MORVEX_LOG(trace, "invalid cal data length: cal({}), expected cal({})", cal_size, current_correction_size);
        return fail(out, unit::celsius, status_code::InvalidData);
    }
    if (raw == nullptr) {
        MORVEX_LOG(trace, "raw_data is null");
        return fail(out, unit::celsius, status_code::InvalidData);
    }
    // An empty calibration is empty whatever its pointer; only bytes that must be read need one.
    if (cal_size != 0 && cal == nullptr) {
        MORVEX_LOG(trace, "cal_data is null");
        return fail(out, unit::celsius, status_code::InvalidData);
    }
    return true;
}

}  // namespace

bool conv_pt100(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                std::uint8_t cal_size) {
    if (!two_code_sizes_fit(out, raw, raw_size, cal, cal_size)) {
        return false;
    }
    const double code1 = bytes::be24(raw, 0) & low_18_bits;
    const double code2 = bytes::be24(raw, 3) & low_18_bits;
    double amps = nominal_amps;
    if (cal_size != 0) {
        amps += static_cast<std::int16_t>(bytes::le16(cal, 0)) * amps_per_correction_step;
    }
    // Gain 2 halves the volts and gain 8 takes an eighth. For example, code1 = 12800 gives 12800 ×
    // 1.5625e-5 × 0.5 = 0.1 V, which is 100 Ω at 1 mA.
    const double v1 = code1 * volts_per_count * 0.5;
    const double v2 = code2 * volts_per_count * 0.125;
    // With code2 = 1600, v2 = 0.003125 V, or 3.125 Ω at 1 mA. Twice that comes off, so 100 Ω
    // becomes 93.75 Ω.
    return deliver_pt100_temperature(out, v1 / amps - 2.0 * (v2 / amps));
}

bool conv_pt100_3_wire(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::celsius, raw, raw_size, three_wire_record_size)) {
        return false;
    }
    // Only the length is checked here before three_wire_ohms reads the record.
    return deliver_pt100_temperature(out, three_wire_ohms(raw));
}

bool conv_pt100_2_wire(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::celsius, raw, raw_size, two_wire_size)) {
        return false;
    }
    // Low nibble of byte 5 is the current index. The high nibble goes to adc_volts together with
    // the big-endian 24-bit code in bytes 0 to 2.
    const std::uint8_t index = raw[5] & 0x0F;
    if (!excitation_index_fits(out, index)) {
        return false;
    }
    const double volts = adc_volts(bytes::be24(raw, 0), raw[5] >> 4);
    // Resistance is volts over the excitation current, dereferenced only after the index check has
    // passed.
    return deliver_pt100_temperature(out, volts / *excitation_current_amps(index));
}

}  // namespace morvex::protocol
