/*
 * Tests the user calibration that corrects a reading through up to three reference points. The
 * points become coefficients through compute_calibration_coefficients, and apply_calibration
 * writes the corrected value into a quantity: always as a float, or as an error quantity when the
 * result cannot be delivered. The corrected values are checked against an independent Lagrange
 * interpolation, against worked coefficients, and against fixed values for integer inputs, error
 * inputs and an input that is also the output. Degenerate point sets must log one warning per
 * call, and a non-finite value must never come out.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/calibration/user_calibration.hpp"
#include "morvex/testing/log_capture.hpp"
#include "quantity_bytes.hpp"

namespace morvex::protocol {
namespace {

using morvex::testing::bytes_of;
using morvex::testing::error_type;
using morvex::testing::float_type;

using points = std::array<point, 3>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
using morvex::testing::invalid_data;
using morvex::testing::out_of_range;

// A default point; the cases use it for slots that hold no calibration point.
const point unset{};

// The corrected value as interpolation gives it, independently of the coefficient formulas:
// the Lagrange polynomial through the valid points' corrections y - x, added to the reading.
// Through two or three points that is the Lagrange polynomial through the points themselves;
// through one point it is the offset that moves the reading onto the point.
double lagrange_oracle(const points& p, double v) {
    std::vector<point> valid;
    for (const auto& q : p) {
        if (!std::isnan(q.x) && !std::isnan(q.y)) {
            valid.push_back(q);
        }
    }
    double correction = 0.0;
    // For {0,1} and {10,21} at v = 7 the corrections are 1 and 11, and the basis weights are
    // (7−10)/(0−10) = 0.3 and (7−0)/(10−0) = 0.7, so the correction is 0.3 + 7.7 = 8 and the
    // result is 15. With one point the basis is the empty product 1, so only the offset y − x is
    // added. With no points v is returned unchanged.
    for (std::size_t i = 0; i < valid.size(); ++i) {
        double basis = 1.0;
        for (std::size_t j = 0; j < valid.size(); ++j) {
            if (j != i) {
                basis *= (v - valid[j].x) / (valid[i].x - valid[j].x);
            }
        }
        correction += (valid[i].y - valid[i].x) * basis;
    }
    return v + correction;
}

float corrected(const points& p, float v) {
    // Starting from a sentinel means a missing write would show up as a wrong unit or type in the
    // checks below.
    quantity out = morvex::testing::sentinel_quantity();
    apply_calibration(out, make_float_quantity(unit_from_code(0x01), v), p);
    const auto q = bytes_of(out);
    EXPECT_EQ(q.unit, 0x01);
    EXPECT_EQ(q.type, float_type);
    return q.as_float();
}

struct oracle_case {
    const char* name;
    points p;
};

class calibration_oracle : public ::testing::TestWithParam<oracle_case> {};

TEST_P(calibration_oracle, matches_interpolation_through_the_points) {
    const auto& p = GetParam().p;
    morvex::testing::log_capture capture;
    for (const float v : {-40.0f, -3.5f, 0.0f, 0.25f, 7.0f, 21.5f, 100.0f, 1234.5f}) {
        const double expected = lagrange_oracle(p, v);
        // The tolerance is relative above magnitude 1 and absolute below it, because the result
        // passes through float precision.
        EXPECT_NEAR(corrected(p, v), expected, 1e-5 * std::max(1.0, std::fabs(expected))) << "at " << v;
    }
    // Interpolation must also pass through each valid point exactly, within float rounding.
    for (const auto& q : p) {
        if (q.is_valid()) {
            EXPECT_NEAR(corrected(p, static_cast<float>(q.x)), q.y, 1e-4 * std::max(1.0, std::fabs(q.y)));
        }
    }
    // Well-conditioned point sets must not log anything.
    EXPECT_TRUE(capture.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    point_sets, calibration_oracle,
    ::testing::Values(oracle_case{"one_point_first", {point{20, 21}, unset, unset}},
                      oracle_case{"one_point_last", {unset, unset, point{-5.5, -7.25}}},
                      oracle_case{"one_point_half_set_others", {point{nan, 5}, point{10, 12}, point{3, nan}}},
                      oracle_case{"two_points", {point{0, 1}, point{10, 21}, unset}},
                      oracle_case{"two_points_apart", {point{-20, -19.5}, unset, point{80, 81.25}}},
                      oracle_case{"two_points_falling", {unset, point{1, 10}, point{2, 4}}},
                      oracle_case{"three_points_square", {point{0, 0}, point{1, 1}, point{2, 4}}},
                      oracle_case{"three_points_reordered", {point{2, 4}, point{0, 0}, point{1, 1}}},
                      oracle_case{"three_points_humidity", {point{11.3, 12.0}, point{75.3, 74.1}, point{33.1, 34.5}}},
                      oracle_case{"three_points_negative", {point{-30, -29}, point{0, 0.5}, point{40, 41.5}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct coefficient_case {
    const char* name;
    points p;
    calibration_coefficients k;
};

class calibration_coefficients_of : public ::testing::TestWithParam<coefficient_case> {};

TEST_P(calibration_coefficients_of, points) {
    const auto k = compute_calibration_coefficients(GetParam().p);
    // The expected triples all fit a + b·x + c·x²: {1,2,0} maps 0 to 1 and 10 to 21, and a point
    // with a NaN half is skipped, so {10,12} alone gives an offset a = 2.
    EXPECT_DOUBLE_EQ(k.a, GetParam().k.a);
    EXPECT_DOUBLE_EQ(k.b, GetParam().k.b);
    EXPECT_DOUBLE_EQ(k.c, GetParam().k.c);
}

INSTANTIATE_TEST_SUITE_P(
    worked, calibration_coefficients_of,
    ::testing::Values(coefficient_case{"none", {unset, unset, unset}, {0, 1, 0}},
                      coefficient_case{"offset", {point{20, 21}, unset, unset}, {1, 1, 0}},
                      coefficient_case{"only_valid_point", {point{nan, 5}, point{10, 12}, unset}, {2, 1, 0}},
                      coefficient_case{"moved_to_front", {unset, point{0, 1}, point{10, 21}}, {1, 2, 0}},
                      coefficient_case{"parabola", {point{0, 0}, point{1, 1}, point{2, 4}}, {0, 0, 1}},
                      coefficient_case{"parabola_reordered", {point{2, 4}, point{0, 0}, point{1, 1}}, {0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(apply_calibration, worked_values) {
    // With no points the reading is unchanged; every other row matches the coefficient cases above
    // at one more input.
    EXPECT_EQ(corrected({unset, unset, unset}, 21.5f), 21.5f);
    EXPECT_EQ(corrected({point{20, 21}, unset, unset}, 25.0f), 26.0f);
    EXPECT_EQ(corrected({point{nan, 5}, point{10, 12}, unset}, 25.0f), 27.0f);
    EXPECT_EQ(corrected({unset, point{0, 1}, point{10, 21}}, 7.0f), 15.0f);
    EXPECT_EQ(corrected({point{0, 0}, point{1, 1}, point{2, 4}}, 3.0f), 9.0f);
    EXPECT_EQ(corrected({point{2, 4}, point{0, 0}, point{1, 1}}, 3.0f), 9.0f);
}

TEST(apply_calibration, integers_come_out_as_floats) {
    quantity out = morvex::testing::sentinel_quantity();
    // Integer readings come back as floats with their unit kept: 4660 is unchanged with no points,
    // and −100009 plus the offset 1 gives −100008, which is below 2^24 and so exact in a float.
    apply_calibration(out, make_uint32_quantity(unit_from_code(0x1B), 4660), {unset, unset, unset});
    EXPECT_EQ(bytes_of(out), bytes_of(make_float_quantity(unit_from_code(0x1B), 4660.0f)));
    apply_calibration(out, make_int32_quantity(unit_from_code(0x09), -100009), {point{0, 1}, unset, unset});
    EXPECT_EQ(bytes_of(out), bytes_of(make_float_quantity(unit_from_code(0x09), -100008.0f)));
}

TEST(apply_calibration, error_quantities_pass_unchanged) {
    const quantity in = make_error_quantity(unit_from_code(0x01), invalid_data);
    // The points would be degenerate, so an empty log shows they were never used.
    quantity out = morvex::testing::sentinel_quantity();
    morvex::testing::log_capture capture;
    apply_calibration(out, in, {point{10, 12}, point{10, 14}, unset});  // degenerate, never looked at
    EXPECT_EQ(bytes_of(out), bytes_of(in));
    EXPECT_TRUE(capture.lines().empty());
}

TEST(apply_calibration, output_may_be_the_input) {
    const points p{point{0, 0}, point{1, 1}, point{2, 4}};
    quantity q = make_float_quantity(unit_from_code(0x01), 3.0f);
    // Reading from and writing to the same quantity must still give 3² = 9.
    apply_calibration(q, q, p);
    EXPECT_EQ(bytes_of(q), bytes_of(make_float_quantity(unit_from_code(0x01), 9.0f)));
}

struct warning_case {
    const char* name;
    points p;
    const char* warning;
    bool finite;  // whether the coefficients still give a value
};

class degenerate_calibration : public ::testing::TestWithParam<warning_case> {};

TEST_P(degenerate_calibration, warns_on_every_value_and_never_delivers_a_non_finite_one) {
    const auto& c = GetParam();
    morvex::testing::log_capture capture;
    // Two calls, so the two expected log lines show that the warning repeats on every value rather
    // than once.
    for (int pass = 0; pass < 2; ++pass) {
        quantity out = morvex::testing::sentinel_quantity();
        apply_calibration(out, make_float_quantity(unit_from_code(0x04), 25.0f), c.p);
        const auto q = bytes_of(out);
        EXPECT_EQ(q.unit, 0x04);
        if (c.finite) {
            ASSERT_EQ(q.type, float_type);
            EXPECT_TRUE(std::isfinite(q.as_float()));
        } else {
            // When no finite value is possible, the unit is kept and the payload becomes an
            // invalid_data error.
            EXPECT_EQ(q, (morvex::testing::quantity_bytes{0x04, error_type, invalid_data}));
        }
    }
    ASSERT_EQ(capture.lines().size(), 2u);
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.rfind("[warning] ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.find("[MSG] ") + 6), c.warning);
    }
}

// An offset of exactly 1e-6 and x values exactly 1e-6 apart both still warn. Some warned cases
// keep a finite result, such as {20,20}, which gives a = 0 and the identity.
INSTANTIATE_TEST_SUITE_P(
    points, degenerate_calibration,
    ::testing::Values(
        warning_case{"one_point_no_offset", {point{20, 20}, unset, unset},
                     "Calibration with 1 point: a is approximately zero: 0 with epsilon 1e-6", true},
        warning_case{"one_point_offset_of_epsilon", {point{0, 1e-6}, unset, unset},
                     "Calibration with 1 point: a is approximately zero: 1e-06 with epsilon 1e-6", true},
        warning_case{"two_points_same_x", {point{10, 12}, point{10, 14}, unset},
                     "Calibration with 2 points: x1 and x0 are nearly identical with epsilon 1e-6", false},
        warning_case{"two_points_same_point", {point{10, 12}, unset, point{10, 12}},
                     "Calibration with 2 points: x1 and x0 are nearly identical with epsilon 1e-6", false},
        warning_case{"two_points_epsilon_apart", {point{0, 0}, point{1e-6, 1e-6}, unset},
                     "Calibration with 2 points: x1 and x0 are nearly identical with epsilon 1e-6", true},
        warning_case{"three_points_two_same_x", {point{0, 0}, point{5, 5}, point{5, 6}},
                     "Calibration with 3 points: denom is approximately zero with epsilon 1e-6", false},
        warning_case{"three_points_close", {point{0, 0}, point{0.005, 0.005}, point{0.01, 0.01}},
                     "Calibration with 3 points: denom is approximately zero with epsilon 1e-6", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(apply_calibration, never_delivers_a_non_finite_value) {
    struct input_case {
        const char* name;
        quantity in;
        points p;
        std::int32_t status;
    };
    const input_case cases[] = {
        {"not_a_number_reading", make_float_quantity(unit_from_code(0x01), std::numeric_limits<float>::quiet_NaN()),
         {unset, unset, unset}, invalid_data},
        {"infinite_reading", make_float_quantity(unit_from_code(0x01), std::numeric_limits<float>::infinity()),
         {point{0, 1}, unset, unset}, invalid_data},
        {"infinite_point", make_float_quantity(unit_from_code(0x01), 1.0f), {point{inf, 1}, unset, unset}, invalid_data},
        {"beyond_a_float", make_float_quantity(unit_from_code(0x01), 1e3f), {point{0, 0}, point{1, 1e38}, unset}, out_of_range},
    };
    // The last case takes slope 1e38 through {0,0} and {1,1e38}, so 1000 maps to 1e41, which is
    // past the float maximum of about 3.4e38 and reports out_of_range instead of invalid_data.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quantity out = morvex::testing::sentinel_quantity();
        apply_calibration(out, c.in, c.p);
        // The status is cast because quantity_bytes holds the error payload as an unsigned 32-bit
        // value.
        EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{0x01, error_type, static_cast<std::uint32_t>(c.status)}));
    }
}

}  // namespace
}  // namespace morvex::protocol
