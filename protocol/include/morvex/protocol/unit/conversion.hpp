#pragma once

// Conversion of numbers, quantities and calibration points between the units of a category.
// On failure nothing is written to an output; `quiet` silences every message.

#include "morvex/protocol/definitions/point.hpp"
#include "morvex/protocol/definitions/quantity.hpp"
#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol {

bool convert_temperature(double& out, unit source, unit target, bool quiet, double value);
bool convert_pressure(double& out, unit source, unit target, bool quiet, double value);
bool convert_frequency(double& out, unit source, unit target, bool quiet, double value);
bool convert_voltage(double& out, unit source, unit target, bool quiet, double value);
bool convert_current(double& out, unit source, unit target, bool quiet, double value);
bool convert_power(double& out, unit source, unit target, bool quiet, double value);
bool convert_length(double& out, unit source, unit target, bool quiet, double value);
bool convert_concentration(double& out, unit source, unit target, bool quiet, double value);
bool convert_light_intensity(double& out, unit source, unit target, bool quiet, double value);

// Any two units: checks their categories and hands over to the category's converter.
bool convert_value(double& out, unit source, unit target, bool quiet, double value);
// The value in `target` as a float quantity, or `in` unchanged when the target is invalid or
// sensor_default, `in` is an error, already in `target`, or does not convert.
quantity convert_quantity(const quantity& in, unit target, bool quiet);
// Both coordinates converted; false for an unset point or a unit that does not convert.
bool convert_point(point& out, const point& in, unit source, unit target, bool quiet);

}  // namespace morvex::protocol
