#pragma once

// The steps the virtual-channel calculators share. Each returns false after it has made the
// output the no-data quantity and logged why.

#include <string_view>

#include "morvex/protocol/definitions/chip.hpp"
#include "morvex/protocol/definitions/quantity.hpp"
#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol::virtual_channels {

// The input's unit belongs to `category`; otherwise `message` is logged at debug with the unit
// code as its one argument ("{:02X}").
bool unit_in_category(quantity& out, const quantity& input, unit_category category, std::string_view message);

// The input's unit is raw; otherwise `message` is logged at debug with the unit code and symbol.
bool unit_is_raw(quantity& out, const quantity& input, std::string_view message);

// The input carries a number: an error quantity or one of unknown type has no value to compute
// with, whatever its four bytes hold.
bool has_value(quantity& out, const quantity& input, std::string_view calculation);

// The result is finite; otherwise `message` is logged at `warn` (or debug).
bool is_finite(quantity& out, double result, std::string_view message, bool warn);

// A unit conversion that failed is logged at warn with `message`.
bool converted(quantity& out, bool ok, std::string_view message);

// Writes `value` (in `from`) converted to the default unit of `chip` as a float quantity.
void deliver(quantity& out, double value, unit from, chip_id chip, std::string_view failure_message);

}  // namespace morvex::protocol::virtual_channels
