/*
 * Checks unit conversion: convert_value matches source and destination categories and then uses
 * per-category converters, and convert_quantity and convert_point build on it. Each converter
 * writes into an out parameter and reports success. Scaling categories are compared in every
 * ordered pair against independent size tables, and temperature against kelvin relations. Every
 * refusal is checked for its false result, unwritten output and exact log line, and the quiet flag
 * must silence all logging. Outputs are preloaded with a sentinel so that an unwritten result is
 * visible.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/unit/conversion.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;
using morvex::testing::log_capture;

// No conversion in these tests produces this value, so finding it after a refused call proves the
// output was never written.
constexpr double untouched = -12345.0;

struct unit_size {
    unit code;
    double size;  // the unit expressed in the category's SI unit (or as a fraction)
};

// Sizes from NIST SP 811 (Appendix B), written independently of the service's tables.
const std::vector<unit_size> pressure_sizes{
    {unit::pascal, 1.0},         {unit::kilopascal, 1e3},         {unit::hectopascal, 1e2},
    {unit::bar, 1e5},            {unit::technical_atmosphere, 9.80665e4}, {unit::standard_atmosphere, 1.01325e5},
    {unit::torr, 1.333224e2},    {unit::psi, 6.894757e3},         {unit::inch_of_mercury, 3.38638e3},
};
// Mil is a thousandth of an inch, 2.54e-5 m.
const std::vector<unit_size> length_sizes{
    {unit::metre, 1.0},   {unit::decimetre, 1e-1}, {unit::centimetre, 1e-2}, {unit::millimetre, 1e-3},
    {unit::micrometre, 1e-6}, {unit::mil, 2.54e-5}, {unit::inch, 2.54e-2},   {unit::foot, 3.048e-1},
    {unit::yard, 9.144e-1},
};
const std::vector<unit_size> frequency_sizes{
    {unit::millihertz, 1e-3}, {unit::hertz, 1.0}, {unit::kilohertz, 1e3}, {unit::megahertz, 1e6},
    {unit::rpm, 1.0 / 60.0},
};
const std::vector<unit_size> power_sizes{{unit::kilowatt, 1e3}, {unit::watt, 1.0}, {unit::milliwatt, 1e-3}};
const std::vector<unit_size> voltage_sizes{{unit::volt, 1.0}, {unit::millivolt, 1e-3}};
const std::vector<unit_size> current_sizes{{unit::ampere, 1.0}, {unit::milliampere, 1e-3}};
// As fractions, 1% is 1e-2 and 1 ppm is 1e-6, so 1% equals 10000 ppm.
const std::vector<unit_size> concentration_sizes{{unit::percent, 1e-2}, {unit::ppm, 1e-6}, {unit::ppb, 1e-9}};

// Every ordered pair is tried, including each unit with itself, with three values including a
// negative. The expected value is value × from.size / to.size, e.g. 1 bar to psi is 1e5 /
// 6.894757e3 ≈ 14.5038. The tolerance scales with |expected|, and quiet is on so that refusals
// show only through the assertion.
void expect_all_pairs(const std::vector<unit_size>& sizes, double relative_tolerance) {
    for (const auto& from : sizes) {
        for (const auto& to : sizes) {
            for (double value : {1.0, -2.5, 1234.5}) {
                double out = untouched;
                ASSERT_TRUE(convert_value(out, from.code, to.code, true, value));
                const double expected = value * from.size / to.size;
                EXPECT_NEAR(out, expected, std::abs(expected) * relative_tolerance)
                    << get_unit_symbol(from.code, false, false) << " -> " << get_unit_symbol(to.code, false, false);
            }
        }
    }
}

TEST(unit_conversion, pressure_agrees_with_reference_sizes) {
    // The service's Torr, psi and inHg factors are rounded to six significant digits.
    expect_all_pairs(pressure_sizes, 1e-5);
}

// A relative 1e-12 leaves room only for double rounding in one multiply and one divide.
TEST(unit_conversion, exact_units_agree_with_reference_sizes) {
    expect_all_pairs(length_sizes, 1e-12);
    expect_all_pairs(frequency_sizes, 1e-12);
    expect_all_pairs(power_sizes, 1e-12);
    expect_all_pairs(voltage_sizes, 1e-12);
    expect_all_pairs(current_sizes, 1e-12);
    expect_all_pairs(concentration_sizes, 1e-12);
}

// Kelvin from each temperature unit, as the reference relations define it.
double to_kelvin(unit u, double t) {
    // Any unit other than celsius or fahrenheit is taken to be kelvin already, so only the three
    // temperature units may be passed.
    if (u == unit::celsius) {
        return t + 273.15;
    }
    if (u == unit::fahrenheit) {
        return (t - 32.0) * 5.0 / 9.0 + 273.15;
    }
    return t;
}

// Comparing both sides on the kelvin scale checks all nine ordered pairs at six temperatures
// without a table of expected results. -459.67 in celsius is below absolute zero yet must still
// convert, since values are not checked.
TEST(unit_conversion, temperature_agrees_with_reference_relations) {
    const unit units[] = {unit::celsius, unit::fahrenheit, unit::kelvin};
    for (auto from : units) {
        for (auto to : units) {
            for (double t : {-459.67, -40.0, 0.0, 21.5, 100.0, 1000.0}) {
                double out = untouched;
                ASSERT_TRUE(convert_temperature(out, from, to, true, t));
                EXPECT_NEAR(to_kelvin(to, out), to_kelvin(from, t), 1e-9) << t;
            }
        }
    }
}

// EXPECT_EQ pins the exact double each conversion yields, including rounding such as 1 ft giving
// 12.000000000000002 in. 0 °F gives (0 − 32) × 5/9 + 273.15 = 255.3722… K. Lux, µg/m³ and %RH to
// themselves must pass the value through.
TEST(unit_conversion, worked_values) {
    struct value_case {
        unit source;
        unit target;
        double value;
        double expected;
    };
    const value_case cases[] = {
        {unit::celsius, unit::fahrenheit, 0, 32},
        {unit::celsius, unit::kelvin, 0, 273.15},
        {unit::celsius, unit::fahrenheit, 100, 212},
        {unit::celsius, unit::fahrenheit, -40, -40},
        {unit::kelvin, unit::celsius, 0, -273.15},
        {unit::fahrenheit, unit::kelvin, 0, 255.37222222222223},
        {unit::standard_atmosphere, unit::pascal, 1, 101325},
        {unit::standard_atmosphere, unit::kilopascal, 1, 101.325},
        {unit::technical_atmosphere, unit::bar, 1, 0.980665},
        {unit::bar, unit::psi, 1, 14.50376807894691},
        {unit::rpm, unit::hertz, 60, 1},
        {unit::hertz, unit::rpm, 1, 60},
        {unit::megahertz, unit::millihertz, 1, 1000000000},
        {unit::foot, unit::inch, 1, 12.000000000000002},
        {unit::metre, unit::mil, 1, 39370.07874015748},
        {unit::percent, unit::ppm, 1, 10000},
        {unit::percent, unit::ppb, 1, 10000000},
        {unit::ppb, unit::ppm, 1, 0.001},
        {unit::kilowatt, unit::milliwatt, 1.5, 1500000},
        {unit::millivolt, unit::volt, 1500, 1.5},
        {unit::milliampere, unit::ampere, 20, 0.02},
        {unit::lux, unit::lux, 7.5, 7.5},
        {unit::microgram_per_cubic_metre, unit::microgram_per_cubic_metre, 3, 3},
        {unit::relative_humidity, unit::relative_humidity, 45.5, 45.5},
    };
    for (const auto& c : cases) {
        double out = untouched;
        ASSERT_TRUE(convert_value(out, c.source, c.target, false, c.value));
        EXPECT_EQ(out, c.expected) << get_unit_symbol(c.source, false, false) << " -> "
                                   << get_unit_symbol(c.target, false, false);
    }
}

// Conversion applies no range check: -10 K becomes -283.15 °C, NaN and infinity propagate, and
// every call still reports success.
TEST(unit_conversion, values_are_not_validated) {
    double out = untouched;
    ASSERT_TRUE(convert_value(out, unit::kelvin, unit::celsius, false, -10));
    EXPECT_DOUBLE_EQ(out, -283.15);
    ASSERT_TRUE(convert_value(out, unit::celsius, unit::kelvin, false, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(out));
    ASSERT_TRUE(convert_value(out, unit::metre, unit::foot, false, std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(std::isinf(out));
}

using converter = bool (*)(double&, unit, unit, bool, double);

// Pairs each per-category converter with one unit of its own category and one of another, so the
// refusal and pass-through tests can loop over all converters alike.
struct converter_case {
    const char* name;
    converter convert;
    unit inside;   // a unit of the converter's category
    unit outside;  // a unit of another category
};

// Outside units include invalid and raw, so category checks also meet units with no category.
const converter_case converters[] = {
    {"temperature", convert_temperature, unit::celsius, unit::pascal},
    {"pressure", convert_pressure, unit::pascal, unit::celsius},
    {"frequency", convert_frequency, unit::hertz, unit::metre},
    {"voltage", convert_voltage, unit::volt, unit::ampere},
    {"current", convert_current, unit::ampere, unit::volt},
    {"power", convert_power, unit::watt, unit::invalid},
    {"length", convert_length, unit::metre, unit::raw},
    {"concentration", convert_concentration, unit::ppm, unit::relative_humidity},
    {"light intensity", convert_light_intensity, unit::lux, unit::microgram_per_cubic_metre},
};

// Formats the unit's 8-bit code as two uppercase hex digits, the form the refusal messages print,
// e.g. celsius as 01.
std::string hex(unit u) {
    const char* digits = "0123456789ABCDEF";
    const auto code = unit_code_of(u);
    return {digits[code >> 4], digits[code & 15]};
}

// In each direction, a non-quiet call logs exactly one warning that names the wrong side with its
// code and symbol, and the quiet call logs nothing. In both cases out keeps the sentinel.
TEST(unit_conversion, every_converter_refuses_units_of_other_categories) {
    for (const auto& c : converters) {
        const std::string symbol = get_unit_symbol(c.outside, false, false);
        const std::string expected[] = {
            std::string("Invalid ") + c.name + " conversion: source unit " + hex(c.outside) + " (" + symbol +
                ") is not a " + c.name + " unit",
            std::string("Invalid ") + c.name + " conversion: destination unit " + hex(c.outside) + " (" + symbol +
                ") is not a " + c.name + " unit",
        };
        const std::pair<unit, unit> pairs[] = {{c.outside, c.inside}, {c.inside, c.outside}};
        for (int i = 0; i < 2; ++i) {
            log_capture capture;
            double out = untouched;
            EXPECT_FALSE(c.convert(out, pairs[i].first, pairs[i].second, false, 1.0)) << c.name;
            EXPECT_EQ(out, untouched);
            ASSERT_EQ(capture.lines().size(), 1u) << c.name;
            EXPECT_EQ(capture.lines()[0].rfind("[warning] ", 0), 0u);
            EXPECT_TRUE(capture.contains("[MSG] " + expected[i])) << capture.lines()[0];

            // Clearing first ensures that only lines from the quiet call are counted.
            capture.clear();
            EXPECT_FALSE(c.convert(out, pairs[i].first, pairs[i].second, true, 1.0));
            EXPECT_EQ(out, untouched);
            EXPECT_TRUE(capture.lines().empty()) << c.name;
        }
        // Both wrong: the source is reported.
        log_capture capture;
        double out = untouched;
        EXPECT_FALSE(c.convert(out, c.outside, c.outside, false, 1.0));
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_TRUE(capture.contains(expected[0]));
    }
}

// Equal units inside the category copy the value exactly, so 42.25 comes back bit for bit.
TEST(unit_conversion, every_converter_passes_equal_units_through) {
    for (const auto& c : converters) {
        double out = untouched;
        EXPECT_TRUE(c.convert(out, c.inside, c.inside, false, 42.25)) << c.name;
        EXPECT_EQ(out, 42.25);
    }
}

// Pins the full message for one concrete pair: the hex code, the symbol in parentheses and the
// category name.
TEST(unit_conversion, pressure_converter_names_a_celsius_source) {
    log_capture capture;
    double out = untouched;
    EXPECT_FALSE(convert_pressure(out, unit::celsius, unit::pascal, false, 1.0));
    EXPECT_TRUE(capture.contains(
        "[MSG] Invalid pressure conversion: source unit 01 (°C) is not a pressure unit"));
}

struct refusal_case {
    unit source;
    unit target;
    const char* message;  // empty: refused without a converter message
};

// µg/m³ and number per cm³ belong to the concentration category but have no factor to ppm or
// percent, so the converter names the side it cannot scale. Lux and µW/cm² share the
// light-intensity category but measure different things. Each refusal yields exactly one warning,
// so convert_value adds no line of its own when a converter refuses.
TEST(unit_conversion, pairs_within_a_category_that_do_not_convert) {
    const refusal_case cases[] = {
        {unit::microgram_per_cubic_metre, unit::ppm,
         "Invalid concentration conversion: unknown source unit 28 to destination unit 26"},
        {unit::number_per_cubic_centimetre, unit::microgram_per_cubic_metre,
         "Invalid concentration conversion: unknown source unit 29 to destination unit 28"},
        {unit::ppm, unit::microgram_per_cubic_metre,
         "Invalid concentration conversion: source unit 26 to unknown destination unit 28"},
        {unit::percent, unit::number_per_cubic_centimetre,
         "Invalid concentration conversion: source unit 25 to unknown destination unit 29"},
        {unit::lux, unit::microwatt_per_square_centimetre,
         "Light intensity conversion not supported between lx and μW/cm² (different measurement types)"},
        {unit::microwatt_per_square_centimetre, unit::lux,
         "Light intensity conversion not supported between μW/cm² and lx (different measurement types)"},
    };
    for (const auto& c : cases) {
        log_capture capture;
        double out = untouched;
        EXPECT_FALSE(convert_value(out, c.source, c.target, false, 1.0)) << c.message;
        EXPECT_EQ(out, untouched);
        ASSERT_EQ(capture.lines().size(), 1u) << c.message;
        EXPECT_TRUE(capture.contains("[warning] [LOC] ")) << c.message;
        EXPECT_TRUE(capture.contains(std::string("[MSG] ") + c.message)) << capture.lines()[0];
        capture.clear();
        EXPECT_FALSE(convert_value(out, c.source, c.target, true, 1.0));
        EXPECT_TRUE(capture.lines().empty());
    }
}

// Category matching happens before any converter runs, and mismatched categories are named in one
// warning. An unknown source category is reported before the destination's, which is why raw to
// raw and arbitrary to invalid both give the source message. Metre per second and sensor_default
// have no category here.
TEST(unit_conversion, convert_value_checks_categories_first) {
    const refusal_case cases[] = {
        {unit::celsius, unit::pascal, "source(temperature) and destination(pressure) categories are not matching"},
        {unit::lux, unit::percent, "source(light_intensity) and destination(concentration) categories are not matching"},
        {unit::raw, unit::raw, "cannot convert from unknown unit source category(unknown)"},
        {unit::raw, unit::celsius, "cannot convert from unknown unit source category(unknown)"},
        {unit::arbitrary, unit::invalid, "cannot convert from unknown unit source category(unknown)"},
        {unit::celsius, unit::metre_per_second, "cannot convert to unknown unit destination category(unknown)"},
        {unit::celsius, unit::sensor_default, "cannot convert to unknown unit destination category(unknown)"},
    };
    for (const auto& c : cases) {
        log_capture capture;
        double out = untouched;
        EXPECT_FALSE(convert_value(out, c.source, c.target, false, 1.0)) << c.message;
        EXPECT_EQ(out, untouched);
        ASSERT_EQ(capture.lines().size(), 1u) << c.message;
        EXPECT_TRUE(capture.contains(std::string("[warning] [LOC] "))) << c.message;
        EXPECT_TRUE(capture.contains(std::string("[MSG] ") + c.message)) << capture.lines()[0];
        capture.clear();
        EXPECT_FALSE(convert_value(out, c.source, c.target, true, 1.0));
        EXPECT_TRUE(capture.lines().empty());
    }
}

// The input comes back unchanged, with no log line even when not quiet, in these cases: the target
// is sensor_default or invalid, the quantity is an error (even toward pascal, so no category check
// is reached), or the units already match.
TEST(unit_conversion, quantity_is_returned_unchanged_when_nothing_converts) {
    const quantity in_celsius = make_float_quantity(unit::celsius, 21.5f);
    const quantity error = make_error_quantity(unit::celsius, status_code::SensorError);
    const quantity counts = make_uint32_quantity(unit::celsius, 5);
    const std::pair<quantity, unit> cases[] = {
        {in_celsius, unit::sensor_default}, {in_celsius, unit::invalid}, {error, unit::fahrenheit},
        {error, unit::pascal},              {counts, unit::celsius},     {in_celsius, unit::celsius},
    };
    for (const auto& [in, target] : cases) {
        log_capture capture;
        EXPECT_EQ(convert_quantity(in, target, false), in) << to_string(in);
        EXPECT_TRUE(capture.lines().empty());
    }
    // With equal units the uint32 type survives, so the change to float happens only when a
    // conversion is actually made.
    EXPECT_EQ(convert_quantity(counts, unit::celsius, false).type, value_type::uint32);
}

// Any conversion yields a float32 in the target unit, integer inputs included: uint32 5 °C becomes
// 41 °F and int32 -3 m becomes -3000 mm.
TEST(unit_conversion, converted_quantity_is_a_float_in_the_target_unit) {
    struct quantity_case {
        quantity in;
        unit target;
        float expected;
    };
    const quantity_case cases[] = {
        {make_uint32_quantity(unit::celsius, 5), unit::fahrenheit, 41.0f},
        {make_int32_quantity(unit::metre, -3), unit::millimetre, -3000.0f},
        {make_float_quantity(unit::celsius, 21.5f), unit::fahrenheit, 70.7f},
        {make_float_quantity(unit::foot, 1.0f), unit::inch, 12.0f},
        {make_float_quantity(unit::pascal, 101325.0f), unit::hectopascal, 1013.25f},
    };
    for (const auto& c : cases) {
        const quantity out = convert_quantity(c.in, c.target, false);
        EXPECT_EQ(out.unit, c.target);
        EXPECT_EQ(out.type, value_type::float32);
        EXPECT_EQ(out.float_value(), c.expected) << to_string(c.in);
    }
    // 21.5 °C is exactly 70.7 °F in double arithmetic, but the stored float is the nearest float,
    // 70.69999694824219, which is why the case above compares against 70.7f.
    EXPECT_EQ(static_cast<double>(convert_quantity(make_float_quantity(unit::celsius, 21.5f), unit::fahrenheit,
                                                   false)
                                      .float_value()),
              70.69999694824219);
}

// For a raw source, convert_value's category warning comes first, then a second line shows the
// input's to_string and the target symbol. Quiet suppresses both lines and still returns the
// input.
TEST(unit_conversion, failed_quantity_conversion_warns_after_the_category_warning) {
    const quantity raw = make_float_quantity(unit::raw, 12.0f);
    log_capture capture;
    EXPECT_EQ(convert_quantity(raw, unit::celsius, false), raw);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[MSG] cannot convert from unknown unit source category(unknown)"), std::string::npos);
    EXPECT_NE(lines[1].find("[MSG] failed to convert quantity(quantity: unit(0), type(0) and value(12)) to unit(°C)"),
              std::string::npos);
    capture.clear();
    EXPECT_EQ(convert_quantity(raw, unit::celsius, true), raw);
    EXPECT_TRUE(capture.lines().empty());
}

// x and y are converted separately with the same pair of units: (0, 100) °C becomes (32, 212) °F.
TEST(unit_conversion, point_converts_both_coordinates) {
    point out{-1.0, -1.0};
    ASSERT_TRUE(convert_point(out, point(0.0, 100.0), unit::celsius, unit::fahrenheit, false));
    EXPECT_EQ(out, point(32.0, 212.0));
    ASSERT_TRUE(convert_point(out, point(40.0, 41.5), unit::relative_humidity, unit::relative_humidity, false));
    EXPECT_EQ(out, point(40.0, 41.5));
}

// A NaN coordinate or an unset point is refused with a trace before any conversion is tried. When
// x fails, the converter's warning is followed by a trace naming x and both hex codes. With
// celsius to pascal, y would add its own category warning, so exactly two lines shows that y is
// not tried. out keeps its -1 values in every refusal.
TEST(unit_conversion, point_refusals) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct point_case {
        point in;
        unit source;
        unit target;
        std::vector<std::string> lines;
    };
    const point_case cases[] = {
        {point(nan, 1.0), unit::celsius, unit::kelvin, {"[trace] ", "[MSG] unable to convert invalid value"}},
        {point(), unit::celsius, unit::kelvin, {"[trace] ", "[MSG] unable to convert invalid value"}},
        {point(1.5, 2.0), unit::celsius, unit::pascal,
         {"[warning] ", "source(temperature) and destination(pressure) categories are not matching", "[trace] ",
          "[MSG] failed to convert point x(1.5) from unit 01 to 09"}},
        {point(1.0, 2.0), unit::lux, unit::microwatt_per_square_centimetre,
         {"[warning] ", "Light intensity conversion not supported", "[trace] ",
          "[MSG] failed to convert point x(1) from unit 30 to 31"}},
    };
    for (const auto& c : cases) {
        log_capture capture;
        point out{-1.0, -1.0};
        EXPECT_FALSE(convert_point(out, c.in, c.source, c.target, false));
        EXPECT_EQ(out, point(-1.0, -1.0));
        const auto lines = capture.lines();
        // Expected lines are stored as prefix and substring pairs, so their count must be twice
        // the number of captured lines.
        ASSERT_EQ(lines.size() * 2, c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(c.lines[2 * i], 0), 0u) << lines[i];
            EXPECT_NE(lines[i].find(c.lines[2 * i + 1]), std::string::npos) << lines[i];
        }
        capture.clear();
        EXPECT_FALSE(convert_point(out, c.in, c.source, c.target, true));
        EXPECT_EQ(out, point(-1.0, -1.0));
        EXPECT_TRUE(capture.lines().empty());
    }
}

// Every source code from 0 to 255 is tried against every third target code (86 targets) through
// each entry point, including codes with no named unit, and not a single log line may appear. The
// results are ignored, so only the logging is under test.
TEST(unit_conversion, quiet_logs_nothing_on_any_pair) {
    log_capture capture;
    for (int s = 0; s <= 0xFF; ++s) {
        for (int t = 0; t <= 0xFF; t += 3) {
            const auto source = unit_from_code(static_cast<std::uint8_t>(s));
            const auto target = unit_from_code(static_cast<std::uint8_t>(t));
            double out = 0;
            point p;
            convert_value(out, source, target, true, 1.0);
            convert_quantity(make_float_quantity(source, 1.0f), target, true);
            convert_point(p, point(1.0, 2.0), source, target, true);
            for (const auto& c : converters) {
                c.convert(out, source, target, true, 1.0);
            }
        }
    }
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
