#pragma once

// Unit vocabulary: symbols, categories, the names users may write, the default unit of every
// chip, and how many decimals a value needs after a change of unit.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "morvex/protocol/definitions/chip.hpp"
#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol {

// The unit in which a chip reports; the invalid unit for ids without an entry.
unit get_default_unit(chip_id id);
// The category of a unit; unknown for codes that belong to none.
unit_category get_category(unit u);
// "temperature", "relative_humidity", ...; "unknown" for 0 and "invalid_category" above 10.
std::string get_category_name(unit_category category);
// The symbol ("°C"); `ascii` picks ASCII spellings, `short_form` the short ones; "?" if none.
std::string get_unit_symbol(unit u, bool ascii, bool short_form);
// The unit a user's name means within `category` (unknown: any category); invalid if none.
unit parse_unit(unit_category category, const std::string& name);
// The Unicode symbol as a JSON string.
nlohmann::json unit_to_json(unit u);
// The fixed unit of a category; invalid outside temperature to light intensity.
unit get_category_unit(unit_category category);
// Decimals needed after converting from `source` to `target`, given `decimals` before.
// On false (no such conversion) `out` is untouched.
bool convert_decimals(unit source, unit target, int decimals, int& out);

}  // namespace morvex::protocol
