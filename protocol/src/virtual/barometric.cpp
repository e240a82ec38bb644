/*
 * Converts between air pressure and altitude for a given sea-level pressure.
 */
#include "virtual/barometric.hpp"

#include <cmath>

namespace morvex::protocol::barometric {

namespace {

constexpr double sea_level_kelvin = 288.15;
constexpr double lapse_rate = -0.0065;                   // K/m
constexpr double exponent = -0.19026323650848356;        // -R·L / (g·M)
constexpr double inverse_exponent = -5.255876113278518;  // 1 / exponent

}  // namespace

// Equal pressures give a ratio of 1 and so 0 m. A lower pressure makes the ratio above 1, and the
// negative lapse rate turns the result into a positive altitude.
double altitude_metres(double pascal, double sea_level_pascal) {
    const double ratio = std::pow(pascal / sea_level_pascal, exponent);
    return (sea_level_kelvin / ratio - sea_level_kelvin) / lapse_rate;
}

double pressure_pascal(double metres, double sea_level_pascal) {
    return sea_level_pascal *
           std::pow(sea_level_kelvin / (sea_level_kelvin + lapse_rate * metres), inverse_exponent);
}

// The altitude's pressure under the reference sea-level pressure, read back as an altitude under
// the new one.
double adjusted_altitude_metres(double metres, double reference_sea_level_pascal,
                                double sea_level_pascal) {
    return altitude_metres(pressure_pascal(metres, reference_sea_level_pascal), sea_level_pascal);
}

}  // namespace morvex::protocol::barometric
