#pragma once

// The configured default unit of each unit category, as unit codes.

#include <array>

#include "config/config.hpp"
#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::server::device {

// Index 0 holds temperature (category 1) and index 9 light intensity (category 10).
using default_units = std::array<protocol::unit, 10>;

// Parses each configured name within its category: "sensor_default" gives the sensor's own
// unit, a misspelt or empty name the invalid unit. Checks nothing; the vault refuses codes
// outside their category.
default_units parse_default_units(const config& record);

}  // namespace morvex::server::device
