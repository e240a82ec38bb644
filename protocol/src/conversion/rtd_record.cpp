/*
 * Decodes the 9-byte record into ohms and then °C. The code becomes volts against 2.5 V at gain
 * 2^g. The volts are divided by the indexed excitation current, and the signed milliohm offset is
 * added. The cold-junction range test sits beside the record.
 */
#include "conversion/rtd_record.hpp"

#include <cmath>

#include "conversion/callendar_van_dusen.hpp"

namespace morvex::protocol {

namespace {

constexpr double reference_volts = 2.5;
constexpr double counts_at_reference = 8388608.0;  // 2^23
constexpr double cold_junction_lowest = -40.0;
constexpr double cold_junction_highest = 90.0;

}  // namespace

std::optional<double> excitation_current_amps(std::uint8_t index) {
    if (index == 0 || index >= excitation_current_microamps.size()) {
        return std::nullopt;
    }
    return excitation_current_microamps[index] * 1e-6;
}

double adc_volts(std::uint32_t code, unsigned gain_exponent) {
    // Example: code 2^22 at g = 1 gives 0.5 / 2 · 2.5 = 0.625 V.
    return code / counts_at_reference / std::ldexp(1.0, static_cast<int>(gain_exponent)) * reference_volts;
}

std::optional<double> rtd_record_resistance(const std::uint8_t* record) {
    const std::uint32_t code = (std::uint32_t{record[1]} << 16) | (std::uint32_t{record[2]} << 8) | record[3];
    const unsigned gain_exponent = record[6] >> 4;
    const auto current = excitation_current_amps(record[6] & 0x0F);
    if (!current) {
        return std::nullopt;
    }
    const auto offset_milliohms = static_cast<std::int16_t>((record[7] << 8) | record[8]);
    // Example: 0.625 V at index 7 (1000 µA = 0.001 A) gives 625 ohms, and an offset of -500
    // milliohms brings it to 624.5 ohms.
    return adc_volts(code, gain_exponent) / *current + offset_milliohms / 1000.0;
}

std::optional<double> rtd_record_temperature(const std::uint8_t* record) {
    const auto ohms = rtd_record_resistance(record);
    if (!ohms) {
        return std::nullopt;
    }
    return pt100_temperature(*ohms);
}

bool cold_junction_in_range(double celsius) {
    return celsius >= cold_junction_lowest && celsius <= cold_junction_highest;
}

}  // namespace morvex::protocol
