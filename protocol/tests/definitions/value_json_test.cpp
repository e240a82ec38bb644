/*
 * Checks the JSON written for quantities and calibration points. quantity_to_json replaces
 * whatever the target held with an object holding a magnitude and a unit symbol, adds an error
 * text for error and unknown types, and can add a UTC timestamp. points_to_json converts every
 * point to a target unit. When any point fails, it passes all points on unconverted under the
 * source unit, logging a warning unless quiet. Log lines are observed through log_capture.
 */
#include <chrono>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/protocol/definitions/value_json.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Used as a y coordinate, it makes a point that is written as a pair of nulls, like an unset
// point.
constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// The value bytes stay an int32 5 and only the type byte changes, producing types no maker writes.
quantity of_type(std::uint8_t type) {
    auto q = make_int32_quantity(unit::celsius, 5);
    q.type = static_cast<value_type>(type);
    return q;
}

// Keys appear in alphabetical order because nlohmann::json stores objects in a sorted map by
// default. Floats are widened to double, so 21.1f dumps with its float digits. Error and unknown
// types get a null magnitude plus an error text, and the no-data marker's unit is shown as "?".
TEST(value_json, value_objects_by_type) {
    struct value_case {
        quantity q;
        const char* dumped;
    };
    const value_case cases[] = {
        {make_float_quantity(unit::celsius, 21.1f), R"({"magnitude":21.100000381469727,"unit":"°C"})"},
        {make_float_quantity(unit::relative_humidity, 45.0f), R"({"magnitude":45.0,"unit":"%RH"})"},
        {make_float_quantity(unit::pascal, std::numeric_limits<float>::quiet_NaN()),
         R"({"magnitude":null,"unit":"Pa"})"},
        {make_uint32_quantity(unit::hertz, 4000000000u), R"({"magnitude":4000000000,"unit":"Hz"})"},
        {make_int32_quantity(unit::metre, -12), R"({"magnitude":-12,"unit":"m"})"},
        {make_error_quantity(unit::celsius, status_code::ProbeDisconnected),
         R"({"error":"Probe Disconnected","magnitude":null,"unit":"°C"})"},
        {make_no_data_quantity(), R"({"error":"No Data","magnitude":null,"unit":"?"})"},
        {make_error_quantity(unit::raw, 99), R"j({"error":"Undefined Error","magnitude":null,"unit":"(raw)"})j"},
        {of_type(4), R"({"error":"unknown quantity type","magnitude":null,"unit":"°C"})"},
        {of_type(200), R"({"error":"unknown quantity type","magnitude":null,"unit":"°C"})"},
    };
    for (const auto& c : cases) {
        // out starts as a string, so the expected dump also shows that the call replaces earlier
        // content rather than merging into it.
        json out = "replaced";
        EXPECT_EQ(quantity_to_json(out, c.q).dump(), c.dumped) << to_string(c.q);
    }
}

// The NaN is held as a floating value that only dump renders as null, so reading it back still
// gives NaN.
TEST(value_json, float_nan_is_held_as_a_floating_nan) {
    json out;
    quantity_to_json(out, make_float_quantity(unit::celsius, std::numeric_limits<float>::quiet_NaN()));
    ASSERT_TRUE(out["magnitude"].is_number_float());
    EXPECT_TRUE(std::isnan(out["magnitude"].get<double>()));
}

// The same out is reused, showing that the second call replaces the unsigned magnitude with a
// signed one, so -7 is not wrapped.
TEST(value_json, integer_magnitudes_keep_their_kind) {
    json out;
    quantity_to_json(out, make_uint32_quantity(unit::hertz, 7));
    EXPECT_TRUE(out["magnitude"].is_number_unsigned());
    quantity_to_json(out, make_int32_quantity(unit::hertz, -7));
    EXPECT_TRUE(out["magnitude"].is_number_integer());
    EXPECT_FALSE(out["magnitude"].is_number_unsigned());
}

// Sub-millisecond parts are truncated (1999999 µs gives .999). A time point 1 ms before zero lands
// on the previous second with .999, so the split rounds toward earlier time. The timestamp key
// sorts between magnitude and unit in the dump.
TEST(value_json, timestamp_is_utc_with_milliseconds) {
    struct time_case {
        system_clock::time_point at;
        const char* text;
    };
    const time_case cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {system_clock::time_point{milliseconds(1765769400123)}, "2025-12-15T03:30:00.123Z"},
        {system_clock::time_point{milliseconds(951782400999)}, "2000-02-29T00:00:00.999Z"},
        {system_clock::time_point{std::chrono::microseconds(1999999)}, "1970-01-01T00:00:01.999Z"},
        {system_clock::time_point{milliseconds(-1)}, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        json out;
        quantity_to_json(out, make_float_quantity(unit::celsius, 1.5f), c.at);
        EXPECT_EQ(out["timestamp"], c.text);
        EXPECT_EQ(out.dump(), std::string(R"({"magnitude":1.5,"timestamp":")") + c.text + R"(","unit":"°C"})");
    }
}

// Both coordinates of every point are converted, e.g. (0, 10) °C becomes (32, 50) °F. With equal
// units the values and the source symbol pass unchanged.
TEST(value_json, calibration_converted_to_the_target_unit) {
    json out;
    const point_array points{point(0.0, 10.0), point(100.0, -40.0), point(-40.0, 20.0)};
    points_to_json(out, points, unit::celsius, unit::fahrenheit, false);
    EXPECT_EQ(out, json::parse(R"({"points":[{"x":32.0,"y":50.0},{"x":212.0,"y":-40.0},{"x":-40.0,"y":68.0}],
                                   "unit":"°F"})"));
    points_to_json(out, points, unit::celsius, unit::celsius, false);
    EXPECT_EQ(out["unit"], "°C");
    EXPECT_EQ(out["points"][1], json::parse(R"({"x":100.0,"y":-40.0})"));
}

// One failing point passes the whole array through under the source unit. Such a point can be an
// unset point() at either end, a NaN coordinate (written with both x and y null), a category
// mismatch or a target with no category. The warning appears exactly when quiet is false, and
// quiet produces no log lines at all.
TEST(value_json, calibration_that_does_not_convert_passes_through) {
    struct pass_case {
        point_array points;
        unit source;
        unit target;
        const char* dumped;
    };
    const pass_case cases[] = {
        {{point(1.0, 2.0), point(3.0, 4.0), point()},
         unit::celsius,
         unit::fahrenheit,
         R"({"points":[{"x":1.0,"y":2.0},{"x":3.0,"y":4.0},{"x":null,"y":null}],"unit":"°C"})"},
        {{point(), point(3.0, 4.0), point(5.0, 6.0)},
         unit::pascal,
         unit::hectopascal,
         R"({"points":[{"x":null,"y":null},{"x":3.0,"y":4.0},{"x":5.0,"y":6.0}],"unit":"Pa"})"},
        {{point(1.0, 2.0), point(3.0, 4.0), point(5.0, 6.0)},
         unit::celsius,
         unit::pascal,
         R"({"points":[{"x":1.0,"y":2.0},{"x":3.0,"y":4.0},{"x":5.0,"y":6.0}],"unit":"°C"})"},
        {{point(1.0, 2.0), point(3.0, 4.0), point(5.0, quiet_nan)},
         unit::relative_humidity,
         unit::sensor_default,
         R"({"points":[{"x":1.0,"y":2.0},{"x":3.0,"y":4.0},{"x":null,"y":null}],"unit":"%RH"})"},
    };
    for (const auto& c : cases) {
        for (bool quiet : {false, true}) {
            morvex::testing::log_capture capture;
            json out;
            EXPECT_EQ(points_to_json(out, c.points, c.source, c.target, quiet).dump(), c.dumped);
            const bool warned = capture.contains("[warning] [LOC] ") &&
                                capture.contains("[MSG] unable to convert: passing on unconverted values");
            EXPECT_EQ(warned, !quiet) << c.dumped;
            if (quiet) {
                EXPECT_TRUE(capture.lines().empty());
            }
        }
    }
}

// Each later point would fail on its own celsius-to-pascal category mismatch and log a warning, so
// exactly two lines shows that conversion stops at the first failure.
TEST(value_json, first_failing_point_stops_the_conversion) {
    morvex::testing::log_capture capture;
    json out;
    points_to_json(out, {point(), point(1.0, 2.0), point(3.0, 4.0)}, unit::celsius, unit::pascal, false);
    // One trace for the unset point and the pass-on warning; the later points are not tried.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("unable to convert invalid value"), std::string::npos);
    EXPECT_NE(lines[1].find("unable to convert: passing on unconverted values"), std::string::npos);
}

}  // namespace
