/*
 * Implements the guard steps the virtual-channel calculators chain with ||: a step that passes
 * returns true and leaves out alone, while one that fails logs at its own level (debug for unit
 * mismatches and for non-finite results unless warn is set, trace for a missing value, warning for
 * a failed conversion) and makes out no-data through no_data. deliver is the last step; it
 * converts the result to the chip's default unit and stores it as a float quantity.
 */
#include "virtual/calculator_steps.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/unit/conversion.hpp"
#include "morvex/protocol/unit/unit.hpp"

namespace morvex::protocol::virtual_channels {

namespace {

// Returns false so every failing branch can end with return no_data(out).
bool no_data(quantity& out) {
    out = make_no_data_quantity();
    return false;
}

}  // namespace

bool unit_in_category(quantity& out, const quantity& input, unit_category category, std::string_view message) {
    if (get_category(input.unit) == category) {
        return true;
    }
    // fmt::runtime leaves the placeholders unchecked until run time; this call supplies one
    // argument, the unit code, so a category message with more placeholders makes fmt throw.
    MORVEX_LOG(debug, "{}", fmt::format(fmt::runtime(message), unit_code_of(input.unit)));
    return no_data(out);
}

bool unit_is_raw(quantity& out, const quantity& input, std::string_view message) {
    if (input.unit == unit::raw) {
        return true;
    }
    MORVEX_LOG(debug, "{}",
               fmt::format(fmt::runtime(message), unit_code_of(input.unit), get_unit_symbol(input.unit, false, false)));
    return no_data(out);
}

bool has_value(quantity& out, const quantity& input, std::string_view calculation) {
    // Any value_type not listed falls out of the switch and is treated like error, as carrying no
    // value.
    switch (input.type) {
    case value_type::float32:
    case value_type::uint32:
    case value_type::int32:
        return true;
    case value_type::error:
        break;
    }
    MORVEX_LOG(trace, "{} input carries no value: {}", calculation, to_string(input));
    return no_data(out);
}

bool is_finite(quantity& out, double result, std::string_view message, bool warn) {
    if (std::isfinite(result)) {
        return true;
    }
    if (warn) {
        MORVEX_LOG(warning, "{}", message);
    } else {
        MORVEX_LOG(debug, "{}", message);
    }
    return no_data(out);
}

bool converted(quantity& out, bool ok, std::string_view message) {
    if (ok) {
        return true;
    }
    MORVEX_LOG(warning, "{}", message);
    return no_data(out);
}

void deliver(quantity& out, double value, unit from, chip_id chip, std::string_view failure_message) {
    const unit target = get_default_unit(chip);
    double result = 0.0;
    if (!converted(out, convert_value(result, from, target, false, value), failure_message)) {
        return;
    }
    // Written as a negated <= so that a NaN result, which fails every comparison, is refused as
    // well as one beyond the float range of about 3.4e38.
    if (!(std::fabs(result) <= std::numeric_limits<float>::max())) {
        MORVEX_LOG(debug, "virtual channel {} result does not fit a float: {}", chip, result);
        out = make_no_data_quantity();
        return;
    }
    out = make_float_quantity(target, static_cast<float>(result));
}

}  // namespace morvex::protocol::virtual_channels
