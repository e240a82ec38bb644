#pragma once

// The last step of every platinum converter: resistance to a delivered temperature.

#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol::conversion {

inline constexpr double pt1000_nominal_ohms = 1000.0;

// The temperature of a platinum element of `nominal_ohms` at 0 °C, read through the 100-ohm
// relation at the proportional resistance. A resistance that is not finite (a zero current, a
// broken reading) is InvalidData; one without a temperature is OutOfRange; otherwise the
// temperature is delivered as a float in °C. Never stores a NaN.
bool deliver_platinum_temperature(quantity& out, double ohms, double nominal_ohms);

// The same for a 100-ohm element.
bool deliver_pt100_temperature(quantity& out, double ohms);

}  // namespace morvex::protocol::conversion
