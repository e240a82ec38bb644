#pragma once

// Calculators of the virtual channels: each overwrites its output quantity with a value in the
// default unit of its virtual chip, or with the no-data quantity when an input has the wrong
// unit, carries no value (an error quantity), does not convert, or the result is not finite.

#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol {

void calculate_dew_point(quantity& out, const quantity& temperature, const quantity& humidity);
// The humidex equals the temperature below 20 °C or with a dew point below 0 °C, unless forced.
void calculate_humidex(quantity& out, const quantity& temperature, const quantity& humidity, bool force);
// The heat index equals the temperature below 80 °F or 40 %RH, unless forced.
void calculate_heat_index(quantity& out, const quantity& temperature, const quantity& humidity,
                          bool force);

// Lux from raw photodiode counts: channel 0 sees visible and infrared light, channel 1 infrared.
void calculate_tsl2561_lux(quantity& out, const quantity& channel0, const quantity& channel1);
// As above, with the 16X-gain counts used for dim light. Saturated counts make `out` an error
// with status Saturated and leave its unit as it was.
void calculate_tsl2568_lux(quantity& out, const quantity& channel0, const quantity& channel1,
                           const quantity& channel0_16x, const quantity& channel1_16x);

// Altitude from a pressure, for a sea-level pressure in Pa.
void calculate_altitude(quantity& out, const quantity& pressure, double sea_level_pressure);
// An altitude that was worked out for `reference_sea_level_pressure`, worked out again for
// `sea_level_pressure` (both Pa); the result is in metres whatever the altitude's length unit.
void adjust_altitude(quantity& out, const quantity& altitude, double reference_sea_level_pressure,
                     double sea_level_pressure);

// 0xRRGGBB from three arbitrary-unit intensities scaled so that the largest is 255.
void calculate_hex_color(quantity& out, const quantity& red, const quantity& green, const quantity& blue);

}  // namespace morvex::protocol
