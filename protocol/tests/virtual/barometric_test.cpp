/*
 * Checks the barometric formulas. Altitude and pressure are converted both ways against
 * standard-atmosphere pressures, and altitude is compared with the hypsometric expression for
 * several sea-level pressures. Further tests cover the altitude's sign around sea level and the
 * re-basing of a stored altitude onto another sea-level pressure.
 */
#include "virtual/barometric.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

namespace baro = morvex::protocol::barometric;

// Standard sea-level pressure in pascals, the reference for the atmosphere table.
constexpr double standard_sea_level = 101325.0;

struct atmosphere_row {
    double pascal;
    double metres;
};

// Pressures of the 1976 standard atmosphere at geopotential altitudes.
constexpr atmosphere_row standard_atmosphere[] = {
    {101325.0, 0.0},   {89874.57, 1000.0}, {79495.22, 2000.0},
    {70108.5, 3000.0}, {54019.9, 5000.0},  {26436.27, 10000.0},
};

// Each row is checked both ways, pressure to altitude and altitude to pressure, within 0.05 in the
// result's own unit.
TEST(altitude, follows_the_standard_atmosphere) {
    for (const auto& row : standard_atmosphere) {
        EXPECT_NEAR(baro::altitude_metres(row.pascal, standard_sea_level), row.metres, 0.05) << row.pascal;
        EXPECT_NEAR(baro::pressure_pascal(row.metres, standard_sea_level), row.pascal, 0.05) << row.metres;
    }
}

TEST(altitude, agrees_with_the_hypsometric_form) {
    // h = T0/L · (1 - (p/p0)^(R·L/(g·M))), with T0/L = 44330.77 m.
    for (const double p0 : {99000.0, 101325.0, 103500.0}) {
        // 104000 Pa lies above each p0, so negative altitudes are covered too.
        for (const double p : {70000.0, 85000.0, 95000.0, 101325.0, 104000.0}) {
            const double expected = 44330.769230769 * (1.0 - std::pow(p / p0, 0.19026323650848356));
            EXPECT_NEAR(baro::altitude_metres(p, p0), expected, 1e-6) << p << " " << p0;
        }
    }
}

TEST(altitude, is_zero_at_sea_level_and_rises_as_pressure_falls) {
    EXPECT_DOUBLE_EQ(baro::altitude_metres(100000.0, 100000.0), 0.0);
    EXPECT_GT(baro::altitude_metres(99000.0, 100000.0), 0.0);
    EXPECT_LT(baro::altitude_metres(101000.0, 100000.0), 0.0);
}

// Re-basing a stored altitude must match recomputing it from the original pressure within 1e-6 m.
// The pairs include an unchanged sea level, and the pressures include some above it.
TEST(adjusted_altitude, equals_the_altitude_worked_out_with_the_other_pressure) {
    struct sea_levels {
        double reference;
        double requested;
    };
    const sea_levels pairs[] = {{101325.0, 102000.0}, {101325.0, 98500.0}, {100000.0, 101325.0},
                                {101325.0, 101325.0}};
    for (const auto& pair : pairs) {
        for (const double p : {60000.0, 90000.0, 100500.0, 103000.0}) {
            const double stored = baro::altitude_metres(p, pair.reference);
            EXPECT_NEAR(baro::adjusted_altitude_metres(stored, pair.reference, pair.requested),
                        baro::altitude_metres(p, pair.requested), 1e-6)
                << p << " " << pair.reference << " -> " << pair.requested;
        }
    }
}

TEST(adjusted_altitude, beyond_the_atmosphere_is_not_finite) {
    // 288.15 K / 0.0065 K/m = 44330.77 m is where the formula's temperature reaches 0 K.
    EXPECT_FALSE(std::isfinite(baro::adjusted_altitude_metres(50000.0, 101325.0, 100000.0)));
}

}  // namespace
