#pragma once

// Emf and temperature of a thermocouple through the tables of its type: the reference function
// for the cold junction, the inverse polynomial chosen by emf, and the accepted result range.

#include <cstddef>

#include "conversion/its90_tables.hpp"

namespace morvex::protocol::its90 {

// Sum of the terms c_i·x^i in ascending order of power.
double evaluate(polynomial coefficients, double x);

// Emf in mV of the type at a temperature in °C, reference junction at 0 °C: the low reference
// function at 0 °C and below, the high one (with type K's exponential term) above.
double reference_emf(thermocouple_type type, double celsius);

// Index of the inverse subrange that converts an emf in mV.
std::size_t inverse_subrange_of(thermocouple_type type, double millivolts);

// Temperature in °C for an emf in mV; an emf beyond the chosen polynomial's published domain is
// evaluated all the same, and the range test on the result decides.
double inverse_temperature(thermocouple_type type, double millivolts);

// Whether a temperature lies within the type's accepted result range, both ends included.
bool is_accepted(thermocouple_type type, double celsius);

}  // namespace morvex::protocol::its90
