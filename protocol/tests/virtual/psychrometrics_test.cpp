#include "virtual/psychrometrics.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

namespace psy = morvex::protocol::psychrometrics;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Worked out once outside this code, in 40-digit decimal arithmetic, from the Magnus form over
// water with Sonntag's coefficients (17.62, 243.12 °C); rounded to 0.1 °C they are the entries
// of published dew-point tables (20 °C at 50 % gives 9.3 °C, 30 °C at 80 % gives 26.2 °C).
TEST(dew_point, worked_examples) {
    struct dew_case {
        double celsius;
        double humidity;
        double dew_point;
    };
    const dew_case cases[] = {
        {20.0, 50.0, 9.2552},   {25.0, 60.0, 16.6931}, {30.0, 80.0, 26.1688}, {10.0, 50.0, 0.0409},
        {0.0, 50.0, -9.2020},   {-20.0, 80.0, -22.5634}, {35.0, 20.0, 8.6882}, {45.0, 5.0, -3.3174},
        {15.0, 30.0, -2.4589},  {25.0, 100.0, 25.0},  // saturated air: the temperature itself
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(psy::dew_point_celsius(c.celsius, c.humidity), c.dew_point, 2e-3) << c.celsius << " " << c.humidity;
    }
    EXPECT_NEAR(psy::dew_point_celsius(25.0, 100.0), 25.0, 1e-9);
}

TEST(dew_point, dry_air_has_no_finite_dew_point) {
    EXPECT_FALSE(std::isfinite(psy::dew_point_celsius(20.0, 0.0)));
}

TEST(humidex, published_example) {
    // 30 °C air with a 15 °C dew point has a humidex of 34.
    EXPECT_NEAR(psy::humidex_celsius(30.0, 15.0 + 273.15), 34.0, 0.5);
    // Vapour pressure of 10 hPa (a dew point near 7 °C) adds nothing to the temperature.
    EXPECT_NEAR(psy::humidex_celsius(25.0, 280.16), 25.0, 0.05);
}

struct threshold_case {
    double temperature;
    double other;  // dew point for the humidex, humidity for the heat index
    bool force;
    bool applies;
};

TEST(humidex, applies_from_twenty_degrees_with_a_dew_point_at_or_above_zero) {
    const threshold_case cases[] = {
        {20.0, 0.0, false, true},   {19.9, 10.0, false, false}, {25.0, -0.1, false, false},
        {nan, 10.0, false, false},  {25.0, nan, false, false},  {19.9, -5.0, true, true},
        {40.0, 25.0, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(psy::humidex_applies(c.temperature, c.other, c.force), c.applies)
            << c.temperature << " " << c.other << " " << c.force;
    }
}

TEST(heat_index, matches_the_published_table) {
    struct row {
        double fahrenheit;
        double humidity;
        double heat_index;
    };
    // Values of the heat-index chart (°F), rounded to whole degrees.
    const row rows[] = {{90.0, 70.0, 106.0}, {96.0, 65.0, 121.0}, {100.0, 40.0, 109.0},
                        {80.0, 40.0, 80.0},  {86.0, 50.0, 88.0},  {104.0, 55.0, 137.0}};
    for (const auto& r : rows) {
        EXPECT_NEAR(psy::heat_index_fahrenheit(r.fahrenheit, r.humidity), r.heat_index, 0.5)
            << r.fahrenheit << " " << r.humidity;
    }
}

TEST(heat_index, applies_from_eighty_degrees_and_forty_percent) {
    const threshold_case cases[] = {
        {80.0, 40.0, false, true},  {79.9, 60.0, false, false}, {90.0, 39.9, false, false},
        {nan, 50.0, false, false},  {90.0, nan, false, false},  {70.0, 20.0, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(psy::heat_index_applies(c.temperature, c.other, c.force), c.applies)
            << c.temperature << " " << c.other << " " << c.force;
    }
}

}  // namespace
