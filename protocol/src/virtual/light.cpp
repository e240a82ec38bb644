/*
 * Computes illuminance from two photodiode counts, c0 (visible plus infrared) and c1 (infrared),
 * as a linear combination chosen by the band that the ratio c1/c0 falls in. calculate_tsl2568_lux
 * calls the four tsl2568 functions in sequence: tsl2568_dim decides whether the 16X counts are
 * needed, tsl2568_counts picks the counts, tsl2568_saturated rejects full-scale readings and
 * tsl2568_lux applies the bands.
 */
#include "virtual/light.hpp"

#include <array>
#include <cmath>

namespace morvex::protocol::light {

namespace {

// lux = visible_ir_factor·c0 - ir_factor·c1 while the ratio c1/c0 is below the band's end.
struct band {
    double ratio_below;
    double visible_ir_factor;
    double ir_factor;
};

// by_band takes the first band whose end exceeds the ratio, so the bands must stay in ascending
// order; a ratio of 0.7 lands in the 0.8 band, and 1.3 or more gives 0 lux.
constexpr std::array tsl2561_bands{band{0.61, 0.0224, 0.031}, band{0.8, 0.0128, 0.0153},
                                   band{1.3, 0.00146, 0.00112}};
// Below this ratio tsl2561_lux uses a power law instead of the bands: c0 = 100 and c1 = 40 give
// 3.04 − 6.2·0.4^1.4 ≈ 1.32 lux.
constexpr double tsl2561_low_ratio = 0.5;

constexpr std::array tsl2568_bands{band{0.35, 0.00763, 0.01031}, band{0.5, 0.00817, 0.01188},
                                   band{0.6, 0.00723, 0.01}, band{0.72, 0.00573, 0.0075},
                                   band{0.85, 0.00216, 0.00254}};

constexpr double low_gain_limit = 3000.0;
constexpr double unread_16x = 65535.0;
constexpr double saturation = 65534.0;
constexpr double gain_16x = 0.0625;

template <std::size_t n>
double by_band(const std::array<band, n>& bands, double ratio, double c0, double c1) {
    for (const band& b : bands) {
        if (ratio < b.ratio_below) {
            return b.visible_ir_factor * c0 - b.ir_factor * c1;
        }
    }
    return 0.0;  // beyond the last band, or a ratio that is not a number
}

}  // namespace

double tsl2561_lux(double c0, double c1) {
    // A c0 of 0 gives an infinite or NaN ratio; both fail every band test, so the result is 0 lux.
    const double ratio = c1 / c0;
    if (ratio < tsl2561_low_ratio) {
        return 0.0304 * c0 - 0.062 * c0 * std::pow(ratio, 1.4);
    }
    return by_band(tsl2561_bands, ratio, c0, c1);
}

bool tsl2568_dim(double c0, double c1) { return c0 < low_gain_limit && c1 < low_gain_limit; }

counts tsl2568_counts(double c0, double c1, double g0, double g1) {
    if (tsl2568_dim(c0, c1) && g0 != unread_16x && g1 != unread_16x) {
        // 0.0625 is 1/16, so a 16X count of 16000 becomes 1000.
        return {g0 * gain_16x, g1 * gain_16x};
    }
    return {c0, c1};
}

bool tsl2568_saturated(counts used) {
    return used.visible_ir > saturation || used.ir > saturation;
}

double tsl2568_lux(counts used) {
    return by_band(tsl2568_bands, used.ir / used.visible_ir, used.visible_ir, used.ir);
}

}  // namespace morvex::protocol::light
