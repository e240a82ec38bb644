/*
 * Checks the virtual-sensor calculators, which turn measured quantities into derived ones: dew
 * point, humidex, heat index, altitude, TSL2561 and TSL2568 lux, and hex colour. Each calculator
 * writes into an out quantity, and the tests read its unit and float value. On a refused input the
 * out quantity must equal the no-data quantity exactly, usually with a debug line that shows the
 * bad input's unit code. Reference values come from independent formulas written here or from
 * published examples.
 */
#include "morvex/protocol/virtual/calculators.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "log_expect.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;

// Float32 quantity shorthands. raw_count uses the raw unit that the lux calculators require.
quantity celsius(float v) { return make_float_quantity(unit::celsius, v); }
quantity humidity(float v) { return make_float_quantity(unit::relative_humidity, v); }
quantity raw_count(float v) { return make_float_quantity(unit::raw, v); }
// Keeps the Celsius unit, so it passes the unit check and exercises the error-status path instead.
const quantity broken_celsius = make_error_quantity(unit::celsius, status_code::InvalidData);

::testing::AssertionResult is_value(const quantity& q, unit u, double value, double tolerance) {
    // The unit and value type must both match. A result in Fahrenheit or stored as an integer
    // fails even when the number is right.
    if (q.unit != u || q.type != value_type::float32) {
        return ::testing::AssertionFailure() << "unexpected " << to_string(q);
    }
    // Written as !(diff <= tolerance) so that a NaN value, whose comparisons are all false, fails
    // instead of passing.
    if (!(std::abs(q.float_value() - value) <= tolerance)) {
        return ::testing::AssertionFailure() << q.float_value() << " is not within " << tolerance << " of " << value;
    }
    return ::testing::AssertionSuccess();
}

// A table's message is "[level] text".
bool logged_at(const morvex::testing::log_capture& log, const std::string& message) {
    // Splits at the first "] ". For "[debug] x" the level is "debug" (from index 1 up to the
    // bracket) and the text is "x".
    const auto end = message.find("] ");
    return morvex::testing::logged(log, message.substr(1, end - 1), message.substr(end + 2));
}

// No data is judged by equality with the no-data quantity, so an error quantity or a leftover
// value does not count.
bool is_no_data(const quantity& q) { return q == make_no_data_quantity(); }

// Magnus formula with the natural logarithm, in °C.
double magnus_dew_point(double t, double rh) {
    // Reference dew point: gamma = ln(rh/100) + 17.62·t/(243.12+t), and td =
    // 243.12·gamma/(17.62−gamma). At 100 % the log term is 0, so td equals t.
    const double gamma = std::log(rh / 100.0) + 17.62 * t / (243.12 + t);
    return 243.12 * gamma / (17.62 - gamma);
}

// The relative humidity at which air of temperature t has the dew point td.
double humidity_for_dew_point(double t, double td) {
    // Solves the Magnus relation for humidity. From td, gamma = 17.62·td/(243.12+td), so rh =
    // 100·exp(gamma − 17.62·t/(243.12+t)). With t = 30 and td = 15 it gives the humidity used in
    // the humidex example.
    return 100.0 * std::exp(17.62 * td / (243.12 + td) - 17.62 * t / (243.12 + t));
}

TEST(calculate_dew_point, in_any_temperature_unit) {
    struct input {
        quantity temperature;
        double celsius;
    };
    // 68 °F and 303.15 K reduce to the Celsius values given, and an int32 input is accepted as
    // well as float32.
    const input inputs[] = {{celsius(20.0F), 20.0},
                            {make_float_quantity(unit::fahrenheit, 68.0F), 20.0},
                            {make_float_quantity(unit::kelvin, 303.15F), 30.0},
                            {make_int32_quantity(unit::celsius, -5), -5.0}};
    for (const auto& in : inputs) {
        for (const double rh : {20.0, 50.0, 95.0}) {
            quantity out{};
            calculate_dew_point(out, in.temperature, humidity(static_cast<float>(rh)));
            // A tolerance of 3e-3 °C leaves room for the inputs and the result being float32.
            EXPECT_TRUE(is_value(out, unit::celsius, magnus_dew_point(in.celsius, rh), 3e-3)) << in.celsius << " " << rh;
        }
    }
}

TEST(calculate_dew_point, published_example) {
    quantity out{};
    calculate_dew_point(out, celsius(20.0F), humidity(50.0F));
    EXPECT_TRUE(is_value(out, unit::celsius, 9.3, 0.05));
}

struct refusal_case {
    const char* what;
    quantity temperature;
    quantity humidity;
    const char* message;  // empty: no particular line
};

// Refused or erroneous inputs all end as no data. This includes 0 % humidity, whose logarithm is
// minus infinity.
TEST(calculate_dew_point, refusals_give_no_data) {
    const refusal_case cases[] = {
        {"humidity checked first", make_float_quantity(unit::pascal, 1.0F), make_no_data_quantity(),
         "[debug] invalid humidity unit for dew point calculation: FE"},
        {"temperature unit", make_float_quantity(unit::pascal, 1.0F), humidity(50.0F),
         "[debug] invalid temperature unit for dew point calculation: 09"},
        {"temperature in error", broken_celsius, humidity(50.0F), ""},
        {"humidity in error", celsius(20.0F), make_error_quantity(unit::relative_humidity, status_code::OutOfRange), ""},
        {"dry air", celsius(20.0F), humidity(0.0F), ""},
        {"unknown value type", quantity{unit::celsius, static_cast<value_type>(9), {}}, humidity(50.0F), ""},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture log;
        // Starting from a real value shows that a refusal overwrites out rather than leaving it as
        // it was.
        quantity out = celsius(1.0F);
        calculate_dew_point(out, c.temperature, c.humidity);
        EXPECT_TRUE(is_no_data(out)) << c.what << ": " << to_string(out);
        if (*c.message != '\0') {
            EXPECT_TRUE(logged_at(log, c.message)) << c.what;
            // Only the first bad unit is reported. With both units wrong, humidity is checked
            // first, so the temperature line must not appear.
            EXPECT_FALSE(log.contains("invalid temperature unit") && log.contains("invalid humidity unit")) << c.what;
        }
    }
}

TEST(calculate_humidex, published_example_and_thresholds) {
    struct humidex_case {
        double t;
        double rh;
        bool force;
        double expected;
        double tolerance;
    };
    // Below 20 °C, or with a dew point under 0 °C, the humidex is the air temperature itself. The
    // last row rebuilds T + 5/9·(e − 10), where e = 6.11·exp(5417.753·(1/273.16 − 1/Td)) and Td is
    // the dew point in kelvin.
    const humidex_case cases[] = {
        {30.0, humidity_for_dew_point(30.0, 15.0), false, 34.0, 0.5},  // dew point 15 °C
        {19.9, 80.0, false, 19.9, 1e-5},                               // too cool
        {25.0, 10.0, false, 25.0, 1e-5},                               // dew point below 0 °C
        {20.0, 60.0, false, 20.0 + 5.0 / 9.0 * (6.11 * std::exp(5417.753 * (1 / 273.16 - 1 / (magnus_dew_point(20.0, 60.0) + 273.15))) - 10.0), 0.01},
    };
    for (const auto& c : cases) {
        quantity out{};
        calculate_humidex(out, celsius(static_cast<float>(c.t)), humidity(static_cast<float>(c.rh)), c.force);
        EXPECT_TRUE(is_value(out, unit::celsius, c.expected, c.tolerance)) << c.t << " " << c.rh;
    }
    // Forcing skips the threshold, so 19.9 °C at 80 % yields a real humidex above 21 instead of
    // 19.9.
    quantity forced{};
    calculate_humidex(forced, celsius(19.9F), humidity(80.0F), true);
    ASSERT_EQ(forced.type, value_type::float32);
    EXPECT_GT(forced.float_value(), 21.0F);
}

TEST(calculate_humidex, refusals_give_no_data) {
    // Here temperature is checked first, so with both inputs bad the line shows FE, the no-data
    // quantity's unit code.
    const refusal_case cases[] = {
        {"temperature checked first", make_no_data_quantity(), make_no_data_quantity(),
         "[debug] invalid temperature unit for humidex calculation: FE"},
        {"humidity unit", celsius(25.0F), celsius(25.0F), "[debug] invalid humidity unit for humidex calculation: 01"},
        {"temperature in error", broken_celsius, humidity(50.0F), ""},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture log;
        quantity out = celsius(1.0F);
        calculate_humidex(out, c.temperature, c.humidity, false);
        EXPECT_TRUE(is_no_data(out)) << c.what;
        EXPECT_TRUE(*c.message == '\0' || logged_at(log, c.message)) << c.what;
    }
}

TEST(calculate_heat_index, published_table_and_thresholds) {
    struct heat_case {
        quantity temperature;
        double rh;
        double fahrenheit;
        double tolerance;
    };
    // Inputs in °F or °C give the same chart value. Below 80 °F or 40 % the result is just the
    // temperature.
    const heat_case cases[] = {
        {make_float_quantity(unit::fahrenheit, 90.0F), 70.0, 106.0, 0.5},
        {celsius(32.222222F), 70.0, 106.0, 0.5},  // 90 °F
        {make_float_quantity(unit::fahrenheit, 96.0F), 65.0, 121.0, 0.5},
        {make_float_quantity(unit::fahrenheit, 79.9F), 70.0, 79.9, 1e-4},  // below 80 °F
        {make_float_quantity(unit::fahrenheit, 95.0F), 39.9, 95.0, 1e-4},  // below 40 %RH
    };
    for (const auto& c : cases) {
        quantity out{};
        calculate_heat_index(out, c.temperature, humidity(static_cast<float>(c.rh)), false);
        // Delivered in °C, the heat index chip's unit.
        EXPECT_TRUE(is_value(out, unit::celsius, (c.fahrenheit - 32.0) / 1.8, c.tolerance / 1.8)) << c.rh;
    }
}

TEST(calculate_heat_index, refusals_give_no_data) {
    // Raw counts are refused in either slot, and the line shows 00, the raw unit's code.
    const refusal_case cases[] = {
        {"temperature unit", raw_count(1.0F), humidity(50.0F), "[debug] invalid temperature unit for heat index calculation: 00"},
        {"humidity unit", celsius(35.0F), raw_count(1.0F), "[debug] invalid humidity unit for heat index calculation: 00"},
        {"humidity in error", celsius(35.0F), make_error_quantity(unit::relative_humidity, status_code::SensorError), ""},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture log;
        quantity out = celsius(1.0F);
        calculate_heat_index(out, c.temperature, c.humidity, false);
        EXPECT_TRUE(is_no_data(out)) << c.what;
        EXPECT_TRUE(*c.message == '\0' || logged_at(log, c.message)) << c.what;
    }
}

TEST(calculate_altitude, from_pressure_in_any_unit) {
    struct altitude_case {
        quantity pressure;
        double sea_level;
        double metres;
        double tolerance;
    };
    // 898.7457 hPa and 54.0199 kPa are the table pressures for 1000 m and 5000 m, so each pressure
    // unit must be converted the same way. An unsigned integer pressure is accepted too.
    const altitude_case cases[] = {
        {make_float_quantity(unit::pascal, 89874.57F), 101325.0, 1000.0, 0.1},
        {make_float_quantity(unit::hectopascal, 898.7457F), 101325.0, 1000.0, 0.1},
        {make_float_quantity(unit::kilopascal, 54.0199F), 101325.0, 5000.0, 0.2},
        {make_float_quantity(unit::pascal, 100000.0F), 100000.0, 0.0, 1e-6},
        {make_uint32_quantity(unit::pascal, 102000), 101325.0, 44330.769 * (1 - std::pow(102000 / 101325.0, 0.190263237)), 0.01},
    };
    for (const auto& c : cases) {
        quantity out{};
        calculate_altitude(out, c.pressure, c.sea_level);
        EXPECT_TRUE(is_value(out, unit::metre, c.metres, c.tolerance)) << to_string(c.pressure);
    }
}

TEST(calculate_altitude, refusals_give_no_data) {
    struct altitude_refusal {
        const char* what;
        quantity pressure;
        double sea_level;
        const char* message;
    };
    // A zero sea-level pressure makes the result non-finite. That is logged as a warning and
    // turned into no data rather than written out.
    const altitude_refusal cases[] = {
        {"unit", celsius(20.0F), 101325.0, "[debug] invalid pressure unit for altitude calculation: 01"},
        {"error", make_error_quantity(unit::pascal, status_code::InvalidData), 101325.0, ""},
        {"no sea-level pressure", make_float_quantity(unit::pascal, 90000.0F), 0.0,
         "[warning] altitude calculation produced non-finite result"},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture log;
        quantity out = make_float_quantity(unit::metre, 1.0F);
        calculate_altitude(out, c.pressure, c.sea_level);
        EXPECT_TRUE(is_no_data(out)) << c.what;
        EXPECT_TRUE(*c.message == '\0' || logged_at(log, c.message)) << c.what;
    }
}

// For each requested pressure, the altitude stored under 101325 Pa, once re-based, must agree
// within 1 cm with the altitude computed directly at the requested pressure.
TEST(adjust_altitude, recomputes_stored_altitudes_for_another_sea_level_pressure) {
    const double configured = 101325.0;
    for (const double requested : {101325.0, 102500.0, 99000.0}) {
        for (const float pascal : {80000.0F, 95000.0F, 101325.0F, 103000.0F}) {
            quantity stored{};
            calculate_altitude(stored, make_float_quantity(unit::pascal, pascal), configured);
            quantity direct{};
            calculate_altitude(direct, make_float_quantity(unit::pascal, pascal), requested);
            quantity adjusted{};
            adjust_altitude(adjusted, stored, configured, requested);
            EXPECT_TRUE(is_value(adjusted, unit::metre, direct.float_value(), 0.01)) << pascal << " " << requested;
        }
    }
}

TEST(adjust_altitude, answers_in_metres_whatever_the_length_unit) {
    quantity out{};
    // 3280.8399 ft is 1000 m, and the result comes back in metres even from feet. A pressure unit
    // or an error input gives no data.
    adjust_altitude(out, make_float_quantity(unit::foot, 3280.8399F), 101325.0, 101325.0);
    EXPECT_TRUE(is_value(out, unit::metre, 1000.0, 0.01));
    adjust_altitude(out, make_float_quantity(unit::kilopascal, 3.0F), 101325.0, 100000.0);
    EXPECT_TRUE(is_no_data(out));
    adjust_altitude(out, make_error_quantity(unit::metre, status_code::OutOfRange), 101325.0, 100000.0);
    EXPECT_TRUE(is_no_data(out));
}

TEST(calculate_tsl2561_lux, from_raw_counts) {
    quantity out{};
    calculate_tsl2561_lux(out, raw_count(1000.0F), raw_count(100.0F));
    // Counts 1000 and 100 (ratio 0.1) expect 30.4 − 62·0.1^1.4, about 27.93 lux, matching the
    // light table's row for that ratio. Zero counts give 0 lux, not NaN.
    EXPECT_TRUE(is_value(out, unit::lux, 30.4 - 62.0 * std::pow(0.1, 1.4), 1e-4));
    calculate_tsl2561_lux(out, raw_count(0.0F), raw_count(0.0F));
    EXPECT_TRUE(is_value(out, unit::lux, 0.0, 0.0));

    morvex::testing::log_capture log;
    calculate_tsl2561_lux(out, celsius(1000.0F), raw_count(100.0F));
    EXPECT_TRUE(is_no_data(out));
    // The refusal line names which input was wrong and shows its unit code with the symbol, or "?"
    // for the no-data unit.
    EXPECT_TRUE(morvex::testing::logged(log, "debug", "invalid ir_visible unit for TSL2561 lux calculation: expected raw unit, got 01 (°C)"));
    calculate_tsl2561_lux(out, raw_count(1000.0F), make_no_data_quantity());
    EXPECT_TRUE(morvex::testing::logged(log, "debug", "invalid ir unit for TSL2561 lux calculation: expected raw unit, got FE (?)"));
    calculate_tsl2561_lux(out, make_error_quantity(unit::raw, status_code::Saturated), raw_count(100.0F));
    EXPECT_TRUE(is_no_data(out));
}

TEST(calculate_tsl2568_lux, gain_choice_and_saturation) {
    quantity out{};
    // ch0 = 2999 is below 3000, so the 16X counts are used, divided by 16: 40000/16 = 2500 and
    // 100/16 = 6.25.
    calculate_tsl2568_lux(out, raw_count(2999.0F), raw_count(10.0F), raw_count(40000.0F), raw_count(100.0F));
    EXPECT_TRUE(is_value(out, unit::lux, 0.00763 * 2500.0 - 0.01031 * 6.25, 1e-4));
    // A 16X channel at 65535 counts as saturated, so the gain-1 counts 2999 and 10 are used
    // instead.
    calculate_tsl2568_lux(out, raw_count(2999.0F), raw_count(10.0F), raw_count(65535.0F), raw_count(100.0F));
    EXPECT_TRUE(is_value(out, unit::lux, 0.00763 * 2999.0 - 0.01031 * 10.0, 1e-4));
    // Bright light: the 16X channels are not read, so an error there does not matter.
    calculate_tsl2568_lux(out, raw_count(5000.0F), raw_count(1000.0F), make_error_quantity(unit::raw, status_code::Saturated),
                          raw_count(0.0F));
    EXPECT_TRUE(is_value(out, unit::lux, 0.00763 * 5000.0 - 0.01031 * 1000.0, 1e-3));

    morvex::testing::log_capture log;
    out = make_float_quantity(unit::lux, 5.0F);
    // 65535 on the gain-1 channel 0 gives a saturated error quantity in lux rather than no data.
    // It also logs a warning showing both gain-1 counts.
    calculate_tsl2568_lux(out, raw_count(65535.0F), raw_count(10.0F), raw_count(0.0F), raw_count(0.0F));
    EXPECT_EQ(out, make_error_quantity(unit::lux, status_code::Saturated));
    EXPECT_TRUE(morvex::testing::logged(log, "warning", "TSL2568 lux calculation saturated: ch0=65535, ch1=10"));

    // Even with all counts in range, a non-raw unit on the ir_16x input refuses the calculation.
    calculate_tsl2568_lux(out, raw_count(1.0F), raw_count(1.0F), raw_count(1.0F), celsius(1.0F));
    EXPECT_TRUE(is_no_data(out));
    EXPECT_TRUE(log.contains("invalid ir_16x unit for TSL2568 lux calculation: expected raw unit, got 01 (°C)"));
}

TEST(calculate_hex_color, scales_to_the_brightest_component) {
    const auto intensity = [](float v) { return make_float_quantity(unit::arbitrary, v); };
    quantity out{};
    // Components are scaled so the largest becomes 255: 200 → FF, 100 → 100·255/200 = 127.5, kept
    // as 7F, and 0 → 00.
    calculate_hex_color(out, intensity(200.0F), intensity(100.0F), intensity(0.0F));
    EXPECT_EQ(out, make_uint32_quantity(unit::hex_color, 0xFF7F00));
    calculate_hex_color(out, intensity(0.0F), intensity(0.0F), intensity(0.0F));
    EXPECT_TRUE(is_no_data(out));  // no light has no colour
    // A negative component is refused like a dark reading.
    calculate_hex_color(out, intensity(1.0F), intensity(-1.0F), intensity(0.0F));
    EXPECT_TRUE(is_no_data(out));

    morvex::testing::log_capture log;
    calculate_hex_color(out, intensity(1.0F), celsius(1.0F), intensity(1.0F));
    EXPECT_TRUE(is_no_data(out));
    // 70 is the unit code the calculator expects for each colour component, the one the intensity
    // helper's arbitrary unit passes.
    EXPECT_TRUE(morvex::testing::logged(log, "debug", "invalid green unit for hex color calculation: expected 70, got 01"));
}

}  // namespace
