#pragma once

// Thermoelectric reference functions (emf of a thermocouple whose reference junction is at
// 0 °C) and their inverse polynomials, per thermocouple type, with the coefficients exactly as
// the ITS-90 thermocouple database publishes them.

#include <span>

namespace morvex::protocol::its90 {

enum class thermocouple_type { k, j, n, e, t };

// Coefficients from the lowest power to the highest.
using polynomial = std::span<const double>;

// The exponential term a0·exp(a1·(t - a2)²) that type K adds above 0 °C (mV, °C).
struct exponential_term {
    double a0;
    double a1;
    double a2;
};

// One inverse polynomial and the emf (mV) at which the next one takes over; the last subrange
// has no upper end. The upper end belongs to this subrange when upper_inclusive holds.
struct inverse_subrange {
    polynomial coefficients;
    double upper_mv;
    bool upper_inclusive;
};

// Everything the conversion of one type reads.
struct thermocouple_table {
    polynomial reference_low;   // at 0 °C and below
    polynomial reference_high;  // above 0 °C
    const exponential_term* high_exponential;  // null when the type has none
    std::span<const inverse_subrange> inverse;
    double lowest_celsius;   // accepted result, inclusive
    double highest_celsius;  // accepted result, inclusive
};

const thermocouple_table& table_of(thermocouple_type type);

}  // namespace morvex::protocol::its90
