#pragma once

// Altitude from air pressure by the barometric formula of the standard atmosphere (288.15 K at
// sea level, 0.0065 K/m lapse rate), and back. Pressures in Pa, altitudes in metres.

namespace morvex::protocol::barometric {

// Altitude at which the pressure is found, for the given sea-level pressure; 0 at sea level.
double altitude_metres(double pascal, double sea_level_pascal);

// Pressure found at an altitude for the given sea-level pressure; the inverse of the above.
double pressure_pascal(double metres, double sea_level_pascal);

// An altitude worked out with one sea-level pressure, worked out again with another.
double adjusted_altitude_metres(double metres, double reference_sea_level_pascal,
                                double sea_level_pascal);

}  // namespace morvex::protocol::barometric
