#pragma once

// Builders of the raw records that resistance-thermometer and thermocouple channels return,
// written from their byte layouts, and the platinum relation computed afresh for expected values.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvex::testing {

// R0·(1 + A·t + B·t² [+ C·(t - 100)·t³ at 0 °C and below]) with powers by std::pow.
inline double platinum_ohms(double t) {
    const double a = 3.908e-3;
    const double b = -5.8019e-7;
    const double c = -4.2735e-12;
    double r = 100.0 * (1.0 + a * t + b * std::pow(t, 2));
    if (t <= 0.0) {
        r += 100.0 * c * (t - 100.0) * std::pow(t, 3);
    }
    return r;
}

// The temperature of a resistance by bisection of the relation above, from -274 °C to 1000 °C.
inline double platinum_celsius(double ohms) {
    double low = -274.0;
    double high = 1000.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (low + high);
        (platinum_ohms(mid) > ohms ? high : low) = mid;
    }
    return low;
}

using rtd_bytes = std::array<std::uint8_t, 9>;

inline rtd_bytes rtd_record(std::uint32_t code, std::uint8_t gain_exponent, std::uint8_t current_index,
                            std::int16_t offset_milliohms) {
    const auto offset = static_cast<std::uint16_t>(offset_milliohms);
    return {0xA5,
            static_cast<std::uint8_t>(code >> 16),
            static_cast<std::uint8_t>(code >> 8),
            static_cast<std::uint8_t>(code),
            0x5A,
            0x5A,
            static_cast<std::uint8_t>((gain_exponent << 4) | current_index),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset)};
}

// Gain 2^4 at 1 mA: one count is 2.5 V / 2^27 / 1 mA, about 18.6 µΩ (some 50 µ°C).
inline constexpr double rtd_ohms_per_count = 2.5 / 134217728.0 / 1e-3;

// A record whose resistance is the nearest count to `ohms` (0 to about 312 Ω).
inline rtd_bytes rtd_record_for_ohms(double ohms) {
    return rtd_record(static_cast<std::uint32_t>(std::lround(ohms / rtd_ohms_per_count)), 4, 7, 0);
}

inline rtd_bytes rtd_record_at(double celsius) { return rtd_record_for_ohms(platinum_ohms(celsius)); }

// Thermocouple code (signed 24-bit, 5 V span over 2^24 counts at gain 1) nearest a voltage.
inline std::int32_t thermocouple_code(double millivolts, std::uint8_t gain_exponent) {
    return static_cast<std::int32_t>(
        std::lround(millivolts / 1000.0 / 5.0 * std::ldexp(1.0, 24 + gain_exponent)));
}

inline std::vector<std::uint8_t> thermocouple_record(const rtd_bytes& cold_junction, std::int32_t code,
                                                     std::uint8_t gain_exponent, std::uint8_t faults = 0) {
    std::vector<std::uint8_t> record(cold_junction.begin(), cold_junction.end());
    const auto bits = static_cast<std::uint32_t>(code);
    record.push_back(0xC3);  // not read
    record.push_back(static_cast<std::uint8_t>(bits >> 16));
    record.push_back(static_cast<std::uint8_t>(bits >> 8));
    record.push_back(static_cast<std::uint8_t>(bits));
    record.push_back(static_cast<std::uint8_t>((gain_exponent << 4) | 0x0F));
    record.push_back(faults);
    return record;
}

}  // namespace morvex::testing
