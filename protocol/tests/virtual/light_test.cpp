#include "virtual/light.hpp"

#include <gtest/gtest.h>

namespace {

namespace light = morvex::protocol::light;

struct lux_case {
    double c0;
    double c1;
    double lux;
};

TEST(tsl2561_lux, one_formula_per_ratio_band) {
    const lux_case cases[] = {
        {1000.0, 100.0, 30.4 - 62.0 * 0.039810717055349734},  // 0.1^1.4
        {1000.0, 499.0, 30.4 - 62.0 * 0.3778685646015771},   // 0.499^1.4
        {1000.0, 500.0, 22.4 - 15.5},                          // 0.5 opens the second band
        {1000.0, 609.0, 22.4 - 18.879},
        {1000.0, 610.0, 12.8 - 9.333},
        {1000.0, 800.0, 1.46 - 0.896},
        {1000.0, 1299.0, 1.46 - 1.45488},
        {1000.0, 1300.0, 0.0},
        {0.0, 0.0, 0.0},  // no light at all
        {0.0, 12.0, 0.0}, // infinite ratio
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(light::tsl2561_lux(c.c0, c.c1), c.lux, 1e-9) << c.c0 << " " << c.c1;
    }
}

TEST(tsl2568_lux, one_formula_per_ratio_band) {
    const lux_case cases[] = {
        {1000.0, 100.0, 7.63 - 1.031},  {1000.0, 350.0, 8.17 - 4.158}, {1000.0, 500.0, 7.23 - 5.0},
        {1000.0, 600.0, 5.73 - 4.5},    {1000.0, 720.0, 2.16 - 1.8288}, {1000.0, 849.0, 2.16 - 2.15646},
        {1000.0, 850.0, 0.0},           {0.0, 0.0, 0.0},                {0.0, 3.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(light::tsl2568_lux({c.c0, c.c1}), c.lux, 1e-9) << c.c0 << " " << c.c1;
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
