#pragma once

// The last step of every platinum converter: resistance to a delivered temperature.

#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol::conversion {

// A resistance that is not a number (a zero current) is InvalidData; one without a temperature
// is OutOfRange; otherwise the temperature is delivered as a float in °C.
bool deliver_pt100_temperature(quantity& out, double ohms);

}  // namespace morvex::protocol::conversion
