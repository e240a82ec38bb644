/*
 * Tests the ITS-90 thermocouple functions directly. It checks forward reference emf against the
 * published table, and the inverse's choice of subrange and its stated error per row. It also
 * covers the 0 °C boundary of each forward function, the emf breakpoints of each inverse, and each
 * accepted temperature range with its inclusive ends and non-finite values.
 */
#include "conversion/thermoelectric.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "conversion/nist_thermocouple_table.hpp"

namespace {

using morvex::protocol::its90::inverse_subrange_of;
using morvex::protocol::its90::inverse_temperature;
using morvex::protocol::its90::is_accepted;
using morvex::protocol::its90::reference_emf;
using morvex::protocol::its90::thermocouple_type;
using morvex::testing::nist_rows;

// Used to show that NaN and both infinities fall outside every accepted range.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Labels failure messages; the trailing return covers values outside the enumeration.
const char* name_of(thermocouple_type type) {
    switch (type) {
    case thermocouple_type::k: return "K";
    case thermocouple_type::j: return "J";
    case thermocouple_type::n: return "N";
    case thermocouple_type::e: return "E";
    case thermocouple_type::t: return "T";
    }
    return "?";
}

TEST(thermoelectric, reference_functions_reproduce_the_printed_emf) {
    for (const auto& row : nist_rows) {
        // Type J above 760 °C has a reference function of its own that a cold junction never needs.
        if (row.type == thermocouple_type::j && row.celsius > 760.0) {
            continue;
        }
        // The tolerance is half the table's 0.001 mV print step, plus 1e-9 so a value sitting
        // exactly on the half still passes.
        EXPECT_NEAR(reference_emf(row.type, row.celsius), row.millivolts, 0.0005 + 1e-9)
            << name_of(row.type) << " at " << row.celsius;
    }
}

TEST(thermoelectric, inverse_functions_meet_their_stated_error) {
    for (const auto& row : nist_rows) {
        // Each row states which subrange its emf falls in and the error bound of that subrange's
        // inverse.
        EXPECT_EQ(inverse_subrange_of(row.type, row.millivolts), row.subrange)
            << name_of(row.type) << " at " << row.millivolts;
        EXPECT_NEAR(inverse_temperature(row.type, row.millivolts), row.celsius, row.tolerance)
            << name_of(row.type) << " at " << row.millivolts;
    }
}

TEST(thermoelectric, cold_junction_at_zero_takes_the_low_function) {
    // Type K's high function with its exponential term leaves about 2 nV at 0 °C; the low
    // function is exactly 0 there, and only just above 0 °C does the high one take over.
    EXPECT_EQ(reference_emf(thermocouple_type::k, 0.0), 0.0);
    EXPECT_GT(reference_emf(thermocouple_type::k, 1e-12), 1e-9);
    for (const auto type : {thermocouple_type::j, thermocouple_type::n, thermocouple_type::e,
                            thermocouple_type::t}) {
        // Every other type is also exactly zero at 0 °C, so a junction at 0 °C adds no emf.
        EXPECT_EQ(reference_emf(type, 0.0), 0.0) << name_of(type);
    }
}

struct breakpoint_case {
    thermocouple_type type;
    double millivolts;
    std::size_t subrange;
};

class inverse_breakpoints : public ::testing::TestWithParam<breakpoint_case> {};

TEST_P(inverse_breakpoints, choose_the_subrange_as_written) {
    const auto [type, millivolts, subrange] = GetParam();
    EXPECT_EQ(inverse_subrange_of(type, millivolts), subrange) << name_of(type) << " " << millivolts;
}

// Negative emf picks subrange 0, and 0 mV already picks 1. K moves to 2 at exactly 20.644 mV and N
// at 20.613 mV, while J keeps 42.919 mV in 1 and moves only just above it. E and T stay in 1 even
// at 500 mV and 30 mV. K at 80 or -40 mV, beyond its table, still gets the outermost subrange.
INSTANTIATE_TEST_SUITE_P(
    every_type, inverse_breakpoints,
    ::testing::Values(breakpoint_case{thermocouple_type::k, -1e-12, 0},
                      breakpoint_case{thermocouple_type::k, 0.0, 1},
                      breakpoint_case{thermocouple_type::k, 20.643999999, 1},
                      breakpoint_case{thermocouple_type::k, 20.644, 2},
                      breakpoint_case{thermocouple_type::k, 80.0, 2},
                      breakpoint_case{thermocouple_type::k, -40.0, 0},
                      breakpoint_case{thermocouple_type::j, -1e-12, 0},
                      breakpoint_case{thermocouple_type::j, 0.0, 1},
                      breakpoint_case{thermocouple_type::j, 42.919, 1},
                      breakpoint_case{thermocouple_type::j, 42.919000001, 2},
                      breakpoint_case{thermocouple_type::n, -1e-12, 0},
                      breakpoint_case{thermocouple_type::n, 0.0, 1},
                      breakpoint_case{thermocouple_type::n, 20.612999999, 1},
                      breakpoint_case{thermocouple_type::n, 20.613, 2},
                      breakpoint_case{thermocouple_type::e, -1e-12, 0},
                      breakpoint_case{thermocouple_type::e, 0.0, 1},
                      breakpoint_case{thermocouple_type::e, 500.0, 1},
                      breakpoint_case{thermocouple_type::t, -1e-12, 0},
                      breakpoint_case{thermocouple_type::t, 0.0, 1},
                      breakpoint_case{thermocouple_type::t, 30.0, 1}));

struct celsius_range_case {
    thermocouple_type type;
    double celsius;
    bool accepted;
};

class accepted_range : public ::testing::TestWithParam<celsius_range_case> {};

// Ends are inclusive: K, N and T from -275 °C, J from -215, E from -205, up to 1377 for K, 1205
// for J, 1305 for N, 1005 for E and 405 for T.
TEST_P(accepted_range, includes_both_ends) {
    const auto [type, celsius, accepted] = GetParam();
    EXPECT_EQ(is_accepted(type, celsius), accepted) << name_of(type) << " " << celsius;
}

INSTANTIATE_TEST_SUITE_P(every_type, accepted_range,
                         ::testing::Values(celsius_range_case{thermocouple_type::k, -275.0, true},
                                           celsius_range_case{thermocouple_type::k, -275.001, false},
                                           celsius_range_case{thermocouple_type::k, 1377.0, true},
                                           celsius_range_case{thermocouple_type::k, 1377.001, false},
                                           celsius_range_case{thermocouple_type::j, -215.0, true},
                                           celsius_range_case{thermocouple_type::j, -215.001, false},
                                           celsius_range_case{thermocouple_type::j, 1205.0, true},
                                           celsius_range_case{thermocouple_type::j, 1205.001, false},
                                           celsius_range_case{thermocouple_type::n, -275.0, true},
                                           celsius_range_case{thermocouple_type::n, -275.001, false},
                                           celsius_range_case{thermocouple_type::n, 1305.0, true},
                                           celsius_range_case{thermocouple_type::n, 1305.001, false},
                                           celsius_range_case{thermocouple_type::e, -205.0, true},
                                           celsius_range_case{thermocouple_type::e, -205.001, false},
                                           celsius_range_case{thermocouple_type::e, 1005.0, true},
                                           celsius_range_case{thermocouple_type::e, 1005.5, false},
                                           celsius_range_case{thermocouple_type::t, -275.0, true},
                                           celsius_range_case{thermocouple_type::t, -275.001, false},
                                           celsius_range_case{thermocouple_type::t, 405.0, true},
                                           celsius_range_case{thermocouple_type::t, 405.5, false},
                                           celsius_range_case{thermocouple_type::k, nan, false},
                                           celsius_range_case{thermocouple_type::t, inf, false},
                                           celsius_range_case{thermocouple_type::e, -inf, false}));

}  // namespace
