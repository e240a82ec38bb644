/*
 * Tests deliver_platinum_temperature, the step shared by the 100-ohm and 1000-ohm converters that
 * turns a resistance and a nominal resistance into a Celsius quantity. Readings built from
 * pt100_resistance must come back to their temperature within 8e-5 °C. A resistance that is not
 * finite must give InvalidData, and one outside the relation must give OutOfRange, each with its
 * log message.
 */
#include "conversion/rtd/temperature.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "conversion/callendar_van_dusen.hpp"
#include "conversion/converter_expect.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;
using morvex::protocol::conversion::deliver_platinum_temperature;
using morvex::protocol::conversion::pt1000_nominal_ohms;
namespace t = morvex::protocol::testing;

// The step both 100-ohm and 1000-ohm converters end in: a resistance that is not finite becomes
// an error quantity, never a NaN temperature.
TEST(platinum_temperature, resistance_not_finite_is_invalid_data) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double nominal : {pt100_nominal_ohms, pt1000_nominal_ohms}) {
        for (const double ohms : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
            morvex::testing::log_capture log;
            // Starting from a kelvin value means a converter that left out untouched fails the
            // Celsius error check.
            quantity out = make_float_quantity(unit::kelvin, 1.0F);
            EXPECT_FALSE(deliver_platinum_temperature(out, ohms, nominal)) << nominal << " " << ohms;
            EXPECT_TRUE(t::is_celsius_error(out, status_code::InvalidData)) << nominal << " " << ohms;
            EXPECT_TRUE(log.contains("[trace]") && log.contains("resistance is not finite")) << ohms;
        }
    }
}

TEST(platinum_temperature, element_reads_at_its_own_nominal_resistance) {
    for (const double nominal : {pt100_nominal_ohms, pt1000_nominal_ohms}) {
        for (const double celsius : {-200.0, -50.0, 0.0, 100.0, 266.0, 600.0}) {
            quantity out{};
            // Scaling the pt100 resistance by nominal over the pt100 nominal lets one relation
            // serve both elements.
            const double ohms = pt100_resistance(celsius) * (nominal / pt100_nominal_ohms);
            ASSERT_TRUE(deliver_platinum_temperature(out, ohms, nominal)) << nominal << " " << ohms;
            // The search rounds down to 0.00001 °C; a float near 600 °C keeps about 0.00006 °C.
            EXPECT_TRUE(t::is_celsius_near(out, celsius, 8e-5)) << nominal << " " << ohms;
        }
    }
}

TEST(platinum_temperature, resistance_beyond_the_relation_is_out_of_range) {
    // Below the relation's value at -274 °C (negative ohms), and above what the quadratic reaches.
    const double too_cold = pt100_resistance(-274.0) - 1.0;
    // The 1000-ohm cases are the 100-ohm ones scaled by ten, so both elements are refused at the
    // same points of the relation.
    const std::pair<double, double> cases[] = {{pt100_nominal_ohms, too_cold},
                                               {pt100_nominal_ohms, 1000.0},
                                               {pt1000_nominal_ohms, too_cold * 10.0},
                                               {pt1000_nominal_ohms, 10000.0}};
    for (const auto& [nominal, ohms] : cases) {
        morvex::testing::log_capture log;
        quantity out{};
        EXPECT_FALSE(deliver_platinum_temperature(out, ohms, nominal)) << nominal << " " << ohms;
        EXPECT_TRUE(t::is_celsius_error(out, status_code::OutOfRange)) << nominal << " " << ohms;
        EXPECT_TRUE(log.contains("resistance without temperature")) << ohms;
    }
}

}  // namespace
