#pragma once

// Resistance-temperature relation of a 100-ohm platinum resistance thermometer
// (Callendar-Van Dusen), in both directions. A 1000-ohm element reads through the same
// functions with its resistance divided by ten.

#include <optional>

namespace morvex::protocol {

// Coefficients of the relation: R0 in ohms, A, B and C per degree Celsius to the power 1, 2, 4.
inline constexpr double pt100_nominal_ohms = 100.0;
inline constexpr double pt100_coefficient_a = 0.003908;
inline constexpr double pt100_coefficient_b = -5.8019e-7;
inline constexpr double pt100_coefficient_c = -4.2735e-12;

// Resistance in ohms at a temperature in degrees Celsius; the C term applies at 0 °C and below.
double pt100_resistance(double celsius);

// Temperature in degrees Celsius for a resistance in ohms. Above 100 ohms the quadratic is
// inverted in closed form; at 100 ohms and below a stepped search finds the temperature rounded
// down to 0.00001 °C. Nothing when there is no temperature: a resistance below the relation's
// value at -274 °C, one that is not a number, or one too large for the quadratic (about 758 ohms).
std::optional<double> pt100_temperature(double ohms);

}  // namespace morvex::protocol
