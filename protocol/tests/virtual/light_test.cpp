#include "virtual/light.hpp"

#include <gtest/gtest.h>

namespace {

namespace light = morvex::protocol::light;

struct lux_case {
    double c0;
    double c1;
    double lux;
};

// Worked out once outside this code, in 40-digit decimal arithmetic, from the lux equations of
// the TSL2561 (T package) and TSL2568 data sheets, one pair of counts inside each ratio band.
TEST(tsl2561_lux, data_sheet_examples_inside_each_band) {
    const lux_case cases[] = {
        {1000.0, 100.0, 27.9317355426},   // ratio 0.1
        {3768.0, 1047.0, 75.6540887208},  // 0.278
        {2511.0, 1344.0, 14.5824},        // 0.535
        {40000.0, 23000.0, 183.0},        // 0.575
        {812.0, 580.0, 1.5196},           // 0.714
        {19000.0, 14250.0, 25.175},       // 0.75
        {3000.0, 3700.0, 0.236},          // 1.233
        {5000.0, 7000.0, 0.0},            // 1.4: beyond the last band
        {0.0, 0.0, 0.0},                  // no light at all
        {0.0, 12.0, 0.0},                 // infinite ratio
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(light::tsl2561_lux(c.c0, c.c1), c.lux, 1e-9) << c.c0 << " " << c.c1;
    }
}

TEST(tsl2568_lux, data_sheet_examples_inside_each_band) {
    const lux_case cases[] = {
        {3768.0, 1047.0, 17.95527},  // ratio 0.278
        {2200.0, 990.0, 6.2128},     // 0.45
        {40000.0, 22000.0, 69.2},    // 0.55
        {812.0, 540.0, 0.60276},     // 0.665
        {19000.0, 15000.0, 2.94},    // 0.789
        {5000.0, 4300.0, 0.0},       // 0.86: beyond the last band
        {0.0, 0.0, 0.0},
        {0.0, 3.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(light::tsl2568_lux({c.c0, c.c1}), c.lux, 1e-9) << c.c0 << " " << c.c1;
    }
}

// Each bound belongs to the band above it; the data sheets' bands meet almost without a step, so
// a wrong factor in any band shows as a jump at one of its ends.
TEST(tsl2561_lux, each_bound_opens_the_next_band_and_the_bands_meet) {
    const lux_case at_bounds[] = {
        {1000.0, 500.0, 6.9}, {1000.0, 610.0, 3.467}, {1000.0, 800.0, 0.564}, {1000.0, 1300.0, 0.0}};
    for (const auto& c : at_bounds) {
        EXPECT_NEAR(light::tsl2561_lux(c.c0, c.c1), c.lux, 1e-9) << c.c1;
        EXPECT_NEAR(light::tsl2561_lux(c.c0, c.c1 - 1e-6), c.lux, 0.03) << c.c1;
    }
}

TEST(tsl2568_lux, each_bound_opens_the_next_band_and_the_bands_meet) {
    const lux_case at_bounds[] = {{1000.0, 350.0, 4.012},  {1000.0, 500.0, 2.23}, {1000.0, 600.0, 1.23},
                                  {1000.0, 720.0, 0.3312}, {1000.0, 850.0, 0.0}};
    for (const auto& c : at_bounds) {
        EXPECT_NEAR(light::tsl2568_lux({c.c0, c.c1}), c.lux, 1e-9) << c.c1;
        EXPECT_NEAR(light::tsl2568_lux({c.c0, c.c1 - 1e-6}), c.lux, 0.015) << c.c1;
    }
}

TEST(tsl2568_counts, take_the_high_gain_counts_for_dim_light) {
    struct counts_case {
        double c0, c1, g0, g1;
        double used0, used1;
    };
    const counts_case cases[] = {
        {2999.0, 10.0, 40000.0, 100.0, 2500.0, 6.25},
        {2999.0, 10.0, 65535.0, 100.0, 2999.0, 10.0},  // 16X channel 0 saturated
        {2999.0, 10.0, 40000.0, 65535.0, 2999.0, 10.0}, // 16X channel 1 saturated
        {3000.0, 10.0, 40000.0, 100.0, 3000.0, 10.0},  // bright enough for gain 1
        {100.0, 3000.0, 1600.0, 48000.0, 100.0, 3000.0},
    };
    for (const auto& c : cases) {
        const auto used = light::tsl2568_counts(c.c0, c.c1, c.g0, c.g1);
        EXPECT_DOUBLE_EQ(used.visible_ir, c.used0) << c.c0 << " " << c.g0;
        EXPECT_DOUBLE_EQ(used.ir, c.used1) << c.c1 << " " << c.g1;
    }
}

TEST(tsl2568_counts, saturate_above_65534) {
    EXPECT_FALSE(light::tsl2568_saturated({65534.0, 65534.0}));
    EXPECT_TRUE(light::tsl2568_saturated({65535.0, 10.0}));
    EXPECT_TRUE(light::tsl2568_saturated({10.0, 65535.0}));
}

}  // namespace
