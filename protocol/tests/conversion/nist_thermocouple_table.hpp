/*
 * Two constant reference tables for the ITS-90 thermocouple types K, J, N, E and T. nist_rows
 * pairs a temperature with its printed emf, the inverse subrange expected to cover that emf, and
 * the allowed error of a converted temperature. nist_cold_junctions repeats, for each type, the
 * rows at -20, 25 and 80 °C as cold-junction points. Rows are grouped by type in that order with
 * rising temperature, and every cold-junction emf matches the nist_rows entry of the same type and
 * temperature.
 */
#pragma once

// Rows of the published ITS-90 thermocouple tables (emf in mV at a temperature in °C, reference
// junction at 0 °C), with the inverse subrange that covers each emf and the tolerance a converted
// temperature must meet: the subrange's stated inverse error plus one microvolt of table rounding
// (the printed emf and a cold junction's printed emf) over the Seebeck coefficient there.

#include <array>
#include <cstddef>

#include "conversion/its90_tables.hpp"

namespace morvex::testing {

struct nist_row {
    // The thermocouple type the row belongs to; rows of one type are contiguous.
    protocol::its90::thermocouple_type type;
    // The exact reference temperature the emf was printed for.
    double celsius;
    // The printed emf, rounded to a microvolt, which is one part of the tolerance.
    double millivolts;
    // For every type, negative temperatures use subrange 0 and 0 °C starts subrange 1. Only K, J
    // and N reach subrange 2 in these rows, starting at 500, 800 and 600 °C.
    std::size_t subrange;  // 0-based
    // The largest allowed gap between the converted and the listed temperature. For K it grows
    // from 0.07 near zero to 0.11 at -200 °C, where the emf changes more slowly per degree.
    double tolerance;      // °C
};

// Printed emf at 25 °C, -20 °C and 80 °C, for readings taken with the cold junction there.
struct nist_cold_junction {
    // The thermocouple type whose emf table the entry comes from.
    protocol::its90::thermocouple_type type;
    // Temperature of the cold junction, one of -20, 25 or 80 °C.
    double celsius;
    // The emf of that type at the cold-junction temperature, relative to 0 °C. With the junction
    // there, a reading shows the row's emf minus this value.
    double millivolts;
};

// 86 rows: 21 for K, 20 for J, 19 for N, 16 for E and 10 for T, each type running from its lowest
// listed temperature to its highest.
inline constexpr std::array<nist_row, 86> nist_rows{{
    {protocol::its90::thermocouple_type::k, -200, -5.891, 0, 0.11},
    {protocol::its90::thermocouple_type::k, -100, -3.554, 0, 0.08},
    {protocol::its90::thermocouple_type::k, -50, -1.889, 0, 0.07},
    {protocol::its90::thermocouple_type::k, -20, -0.778, 0, 0.07},
    {protocol::its90::thermocouple_type::k, 0, 0.000, 1, 0.07},
    {protocol::its90::thermocouple_type::k, 25, 1.000, 1, 0.08},
    {protocol::its90::thermocouple_type::k, 80, 3.267, 1, 0.08},
    {protocol::its90::thermocouple_type::k, 100, 4.096, 1, 0.08},
    {protocol::its90::thermocouple_type::k, 200, 8.138, 1, 0.08},
    {protocol::its90::thermocouple_type::k, 300, 12.209, 1, 0.08},
    {protocol::its90::thermocouple_type::k, 400, 16.397, 1, 0.08},
    {protocol::its90::thermocouple_type::k, 500, 20.644, 2, 0.09},
    {protocol::its90::thermocouple_type::k, 600, 24.905, 2, 0.09},
    {protocol::its90::thermocouple_type::k, 700, 29.129, 2, 0.09},
    {protocol::its90::thermocouple_type::k, 800, 33.275, 2, 0.09},
    {protocol::its90::thermocouple_type::k, 900, 37.326, 2, 0.09},
    {protocol::its90::thermocouple_type::k, 1000, 41.276, 2, 0.09},
    {protocol::its90::thermocouple_type::k, 1100, 45.119, 2, 0.09},
    {protocol::its90::thermocouple_type::k, 1200, 48.838, 2, 0.09},
    {protocol::its90::thermocouple_type::k, 1300, 52.410, 2, 0.09},
    {protocol::its90::thermocouple_type::k, 1372, 54.886, 2, 0.09},
    {protocol::its90::thermocouple_type::j, -210, -8.095, 0, 0.11},
    {protocol::its90::thermocouple_type::j, -200, -7.890, 0, 0.10},
    {protocol::its90::thermocouple_type::j, -100, -4.633, 0, 0.08},
    {protocol::its90::thermocouple_type::j, -20, -0.995, 0, 0.08},
    {protocol::its90::thermocouple_type::j, 0, 0.000, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 25, 1.277, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 80, 4.187, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 100, 5.269, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 200, 10.779, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 300, 16.327, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 400, 21.848, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 500, 27.393, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 600, 33.102, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 700, 39.132, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 760, 42.919, 1, 0.06},
    {protocol::its90::thermocouple_type::j, 800, 45.494, 2, 0.06},
    {protocol::its90::thermocouple_type::j, 900, 51.877, 2, 0.06},
    {protocol::its90::thermocouple_type::j, 1000, 57.953, 2, 0.06},
    {protocol::its90::thermocouple_type::j, 1100, 63.792, 2, 0.06},
    {protocol::its90::thermocouple_type::j, 1200, 69.553, 2, 0.06},
    {protocol::its90::thermocouple_type::n, -200, -3.990, 0, 0.14},
    {protocol::its90::thermocouple_type::n, -100, -2.407, 0, 0.08},
    {protocol::its90::thermocouple_type::n, -20, -0.518, 0, 0.07},
    {protocol::its90::thermocouple_type::n, 0, 0.000, 1, 0.07},
    {protocol::its90::thermocouple_type::n, 25, 0.659, 1, 0.07},
    {protocol::its90::thermocouple_type::n, 80, 2.189, 1, 0.07},
    {protocol::its90::thermocouple_type::n, 100, 2.774, 1, 0.07},
    {protocol::its90::thermocouple_type::n, 200, 5.913, 1, 0.07},
    {protocol::its90::thermocouple_type::n, 300, 9.341, 1, 0.06},
    {protocol::its90::thermocouple_type::n, 400, 12.974, 1, 0.06},
    {protocol::its90::thermocouple_type::n, 500, 16.748, 1, 0.06},
    {protocol::its90::thermocouple_type::n, 600, 20.613, 2, 0.07},
    {protocol::its90::thermocouple_type::n, 700, 24.527, 2, 0.07},
    {protocol::its90::thermocouple_type::n, 800, 28.455, 2, 0.07},
    {protocol::its90::thermocouple_type::n, 900, 32.371, 2, 0.07},
    {protocol::its90::thermocouple_type::n, 1000, 36.256, 2, 0.07},
    {protocol::its90::thermocouple_type::n, 1100, 40.087, 2, 0.07},
    {protocol::its90::thermocouple_type::n, 1200, 43.846, 2, 0.07},
    {protocol::its90::thermocouple_type::n, 1300, 47.513, 2, 0.07},
    {protocol::its90::thermocouple_type::e, -200, -8.825, 0, 0.07},
    {protocol::its90::thermocouple_type::e, -100, -5.237, 0, 0.06},
    {protocol::its90::thermocouple_type::e, -20, -1.152, 0, 0.05},
    {protocol::its90::thermocouple_type::e, 0, 0.000, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 25, 1.495, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 80, 4.985, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 100, 6.319, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 200, 13.421, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 300, 21.036, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 400, 28.946, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 500, 37.005, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 600, 45.093, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 700, 53.112, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 800, 61.017, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 900, 68.787, 1, 0.04},
    {protocol::its90::thermocouple_type::e, 1000, 76.373, 1, 0.04},
    {protocol::its90::thermocouple_type::t, -200, -5.603, 0, 0.11},
    {protocol::its90::thermocouple_type::t, -100, -3.379, 0, 0.08},
    {protocol::its90::thermocouple_type::t, -20, -0.757, 0, 0.07},
    {protocol::its90::thermocouple_type::t, 0, 0.000, 1, 0.06},
    {protocol::its90::thermocouple_type::t, 25, 0.992, 1, 0.06},
    {protocol::its90::thermocouple_type::t, 80, 3.358, 1, 0.06},
    {protocol::its90::thermocouple_type::t, 100, 4.279, 1, 0.06},
    {protocol::its90::thermocouple_type::t, 200, 9.288, 1, 0.05},
    {protocol::its90::thermocouple_type::t, 300, 14.862, 1, 0.05},
    {protocol::its90::thermocouple_type::t, 400, 20.872, 1, 0.05},
}};

// 15 entries, three per type, in the same type order as nist_rows.
inline constexpr std::array<nist_cold_junction, 15> nist_cold_junctions{{
    {protocol::its90::thermocouple_type::k, -20, -0.778},
    {protocol::its90::thermocouple_type::k, 25, 1.000},
    {protocol::its90::thermocouple_type::k, 80, 3.267},
    {protocol::its90::thermocouple_type::j, -20, -0.995},
    {protocol::its90::thermocouple_type::j, 25, 1.277},
    {protocol::its90::thermocouple_type::j, 80, 4.187},
    {protocol::its90::thermocouple_type::n, -20, -0.518},
    {protocol::its90::thermocouple_type::n, 25, 0.659},
    {protocol::its90::thermocouple_type::n, 80, 2.189},
    {protocol::its90::thermocouple_type::e, -20, -1.152},
    {protocol::its90::thermocouple_type::e, 25, 1.495},
    {protocol::its90::thermocouple_type::e, 80, 4.985},
    {protocol::its90::thermocouple_type::t, -20, -0.757},
    {protocol::its90::thermocouple_type::t, 25, 0.992},
    {protocol::its90::thermocouple_type::t, 80, 3.358},
}};

}  // namespace morvex::testing
