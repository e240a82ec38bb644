/*
 * Tests the PT100 conversion both ways: pt100_temperature maps ohms to an optional °C and
 * pt100_resistance maps °C back to ohms, both checked against platinum_ohms as the reference
 * equation. Below 100 Ω (below 0 °C) the temperature comes from a search whose result lies on or
 * just under the true value, within 1e-5 °C. At or above 100 Ω it comes from the closed-form
 * inverse of the quadratic. Resistances outside the relation, including NaN and both infinities,
 * give no value.
 */
#include "conversion/callendar_van_dusen.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "conversion/raw_records.hpp"

namespace {

using morvex::protocol::pt100_resistance;
using morvex::protocol::pt100_temperature;

using morvex::testing::platinum_ohms;

// One fixed reading: the resistance in, the temperature expected out, and how far the result may
// stray.
struct worked_case {
    double ohms;
    double celsius;
    double tolerance;
};

class pt100_worked_values : public ::testing::TestWithParam<worked_case> {};

TEST_P(pt100_worked_values, give_the_listed_temperature) {
    const auto [ohms, celsius, tolerance] = GetParam();
    const auto t = pt100_temperature(ohms);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(*t, celsius, tolerance);
}

// The first two cases fall below 100 Ω and go through the search, so their tolerance allows the
// 1e-5 grid step. The last one sits 1e-9 Ω above nominal and must come from the closed form,
// within 1e-6 of zero.
INSTANTIATE_TEST_SUITE_P(search_and_closed_form, pt100_worked_values,
                         ::testing::Values(worked_case{80.0, -50.77278, 1.5e-5},
                                           worked_case{18.52, -199.93901, 1.5e-5},
                                           worked_case{100.0, 0.0, 1.5e-5},
                                           worked_case{200.0, 266.42342, 1e-5},
                                           worked_case{100.0 + 1e-9, 0.0, 1e-6}));

TEST(pt100_temperature, search_rounds_down_to_the_grid) {
    for (double t = -270.0; t <= 0.0; t += 7.37) {
        const auto found = pt100_temperature(platinum_ohms(t));
        ASSERT_TRUE(found.has_value()) << t;
        // The two bounds let the result sit up to one 1e-5 step below the true temperature but
        // never above it, beyond 1e-9 of floating-point rounding.
        EXPECT_LE(*found, t + 1e-9) << t;
        EXPECT_GT(*found, t - 1e-5 - 1e-9) << t;
    }
}

TEST(pt100_temperature, closed_form_inverts_the_quadratic) {
    // Starting at 0.01 keeps every sample strictly above 0 °C, in the closed-form branch, where
    // the inverse must agree to 1e-8.
    for (double t = 0.01; t <= 850.0; t += 13.1) {
        const auto found = pt100_temperature(platinum_ohms(t));
        ASSERT_TRUE(found.has_value()) << t;
        EXPECT_NEAR(*found, t, 1e-8) << t;
    }
}

TEST(pt100_temperature, just_above_nominal_takes_the_closed_form) {
    // The search could only give a multiple of its grid below the true value; the closed form
    // gives the tiny positive temperature itself.
    const auto found = pt100_temperature(platinum_ohms(1e-4));
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(*found, 1e-4, 1e-9);
}

TEST(pt100_temperature, resistance_follows_the_equation) {
    // The samples lie on both sides of 0 °C, from -270 °C up to 600 °C.
    for (const double t : {-270.0, -100.0, -0.5, 0.0, 0.5, 100.0, 600.0}) {
        EXPECT_NEAR(pt100_resistance(t), platinum_ohms(t), 1e-10) << t;
    }
    // At 0 °C the resistance must be exactly the 100 Ω nominal, not merely close to it.
    EXPECT_DOUBLE_EQ(pt100_resistance(0.0), 100.0);
}

TEST(pt100_temperature, no_temperature_outside_the_relation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each of these lies outside the relation: a negative resistance, a value just below the
    // resistance at -274 °C (the search's lowest point), NaN, both infinities, and resistances
    // above 758.0 Ω.
    for (const double ohms : {-15.0, platinum_ohms(-274.0) - 1e-6, nan, inf, -inf, 758.09, 1e6}) {
        EXPECT_FALSE(pt100_temperature(ohms).has_value()) << ohms;
    }
    // The lowest point of the search and the top of the quadratic still have temperatures.
    EXPECT_TRUE(pt100_temperature(platinum_ohms(-274.0) + 1e-9).has_value());
    EXPECT_TRUE(pt100_temperature(758.0).has_value());
}

}  // namespace
