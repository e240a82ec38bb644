/*
 * Converts values between units of one category. convert_value checks that both units share a
 * known category and dispatches to that category's converter. Each converter goes through
 * convert_within, which rechecks the category, passes equal units straight through and otherwise
 * calls a per-category rule. Most rules run through a base unit from conversion_table; temperature
 * uses formulas, power looks up ordered pairs, and light intensity never converts between
 * different units. The quiet flag suppresses every warning and trace logged here.
 */
#include "morvex/protocol/unit/conversion.hpp"

#include <optional>
#include <string_view>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "unit/conversion_table.hpp"

namespace morvex::protocol {

namespace {

using rule = std::optional<double> (*)(unit source, unit target, double value, bool quiet);

// Brings `value` from `u` to the base unit of its table (to_base) or back from it.
template <std::size_t N>
std::optional<double> through_base(const std::array<base_factor, N>& table, unit base, unit u, double value,
                                   bool to_base) {
    // The base has no row in its table, so it is answered here; e.g. kPa to Pa reaches u == pascal
    // on the second leg and keeps the value.
    if (u == base) {
        return value;
    }
    for (const auto& entry : table) {
        if (entry.code == u) {
            // When multiply_to_base is set, reaching the base multiplies and leaving it divides,
            // and the reverse holds otherwise: 2 kPa (factor 1000, true) becomes 2000 Pa, and 500
            // mHz (factor 1000, false) becomes 0.5 Hz. A unit with no row fails the conversion.
            return entry.multiply_to_base == to_base ? value * entry.factor : value / entry.factor;
        }
    }
    return std::nullopt;
}

template <std::size_t N>
std::optional<double> via(const std::array<base_factor, N>& table, unit base, unit source, unit target,
                          double value) {
    // The value goes from source to base, then from base to target; e.g. 120 rpm to kHz becomes
    // 120 / 60 = 2 Hz, then 2 / 1000 = 0.002 kHz.
    const auto in_base = through_base(table, base, source, value, true);
    if (!in_base) {
        return std::nullopt;
    }
    return through_base(table, base, target, *in_base, false);
}

// Source and target already differ and are both temperatures, so each case picks the remaining
// unit by testing one target: 100 °C gives 212 °F, 0 °C gives 273.15 K, and 32 °F gives 273.15 K.
std::optional<double> temperature_rule(unit source, unit target, double x, bool) {
    switch (source) {
    case unit::celsius:
        return target == unit::fahrenheit ? x * 1.8 + 32 : x + 273.15;
    case unit::fahrenheit:
        return target == unit::celsius ? (x - 32) / 1.8 : (x + 459.67) / 1.8;
    default:
        // A source other than celsius or fahrenheit is taken as kelvin, so 300 K gives 26.85 °C or
        // 80.33 °F.
        return target == unit::celsius ? x - 273.15 : x * 1.8 - 459.67;
    }
}

std::optional<double> pressure_rule(unit source, unit target, double x, bool) {
    return via(pressure_factors, pressure_base, source, target, x);
}

std::optional<double> frequency_rule(unit source, unit target, double x, bool) {
    return via(frequency_factors, frequency_base, source, target, x);
}

std::optional<double> voltage_rule(unit source, unit target, double x, bool) {
    return via(voltage_factors, voltage_base, source, target, x);
}

std::optional<double> current_rule(unit source, unit target, double x, bool) {
    return via(current_factors, current_base, source, target, x);
}

std::optional<double> length_rule(unit source, unit target, double x, bool) {
    return via(length_factors, length_base, source, target, x);
}

// Power has no base unit; each ordered pair has its own row, e.g. 2 kW to mW multiplies by
// 1000000. A pair with no row fails.
std::optional<double> power_rule(unit source, unit target, double x, bool) {
    for (const auto& entry : power_factors) {
        if (entry.source == source && entry.target == target) {
            return entry.multiply ? x * entry.factor : x / entry.factor;
        }
    }
    return std::nullopt;
}

bool is_ratio_concentration(unit u) { return u == unit::percent || u == unit::ppm || u == unit::ppb; }

// Only percent, ppm and ppb convert. Any other unit of the concentration category fails here, with
// a warning unless quiet is set.
std::optional<double> concentration_rule(unit source, unit target, double x, bool quiet) {
    if (!is_ratio_concentration(source)) {
        if (!quiet) {
            MORVEX_LOG(warning, "Invalid concentration conversion: unknown source unit {} to destination unit {}",
                       unit_code_of(source), unit_code_of(target));
        }
        return std::nullopt;
    }
    if (!is_ratio_concentration(target)) {
        if (!quiet) {
            MORVEX_LOG(warning, "Invalid concentration conversion: source unit {} to unknown destination unit {}",
                       unit_code_of(source), unit_code_of(target));
        }
        return std::nullopt;
    }
    // For example, 1 % becomes 10000 ppm on the way to the base and 10000000 ppb on the way out.
    return via(concentration_factors, concentration_base, source, target, x);
}

// Only two different light-intensity units reach this rule, because convert_within handles equal
// units first, so such a conversion always fails.
std::optional<double> light_intensity_rule(unit source, unit target, double, bool quiet) {
    if (!quiet) {
        MORVEX_LOG(warning, "Light intensity conversion not supported between {} and {} (different measurement types)",
                   get_unit_symbol(source, false, false), get_unit_symbol(target, false, false));
    }
    return std::nullopt;
}

// A category as its converter sees it: the category, its name in warnings and its rule.
struct category_rule {
    // Both units must belong to this category.
    unit_category category;
    // Appears only in warning text.
    std::string_view name;
    // Called only for two distinct units of the category.
    rule convert;
};

// The common shape of every category's converter: both units must be of the category; equal
// units pass the value through; anything else goes through the category's rule.
bool convert_within(const category_rule& within, double& out, unit source, unit target, bool quiet, double value) {
    // The category checks repeat convert_value's, so the public converters still reject mismatched
    // units when they are called directly.
    const auto& [category, name, convert] = within;
    if (get_category(source) != category) {
        if (!quiet) {
            MORVEX_LOG(warning, "Invalid {} conversion: source unit {:02X} ({}) is not a {} unit", name,
                       unit_code_of(source), get_unit_symbol(source, false, false), name);
        }
        return false;
    }
    if (get_category(target) != category) {
        if (!quiet) {
            MORVEX_LOG(warning, "Invalid {} conversion: destination unit {:02X} ({}) is not a {} unit", name,
                       unit_code_of(target), get_unit_symbol(target, false, false), name);
        }
        return false;
    }
    // Equal units return the value exactly without calling a rule, which is the only way light
    // intensity succeeds.
    if (source == target) {
        out = value;
        return true;
    }
    // The rule receives quiet so its own warnings follow the caller's choice; out is written only
    // on success.
    const auto result = convert(source, target, value, quiet);
    if (!result) {
        return false;
    }
    out = *result;
    return true;
}

}  // namespace

bool convert_temperature(double& out, unit source, unit target, bool quiet, double value) {
    return convert_within({unit_category::temperature, "temperature", temperature_rule}, out, source, target, quiet,
                          value);
}

bool convert_pressure(double& out, unit source, unit target, bool quiet, double value) {
    return convert_within({unit_category::pressure, "pressure", pressure_rule}, out, source, target, quiet, value);
}

bool convert_frequency(double& out, unit source, unit target, bool quiet, double value) {
    return convert_within({unit_category::frequency, "frequency", frequency_rule}, out, source, target, quiet, value);
}

bool convert_voltage(double& out, unit source, unit target, bool quiet, double value) {
    return convert_within({unit_category::voltage, "voltage", voltage_rule}, out, source, target, quiet, value);
}

bool convert_current(double& out, unit source, unit target, bool quiet, double value) {
    return convert_within({unit_category::current, "current", current_rule}, out, source, target, quiet, value);
}

bool convert_power(double& out, unit source, unit target, bool quiet, double value) {
    return convert_within({unit_category::power, "power", power_rule}, out, source, target, quiet, value);
}

bool convert_length(double& out, unit source, unit target, bool quiet, double value) {
    return convert_within({unit_category::length, "length", length_rule}, out, source, target, quiet, value);
}

bool convert_concentration(double& out, unit source, unit target, bool quiet, double value) {
    return convert_within({unit_category::concentration, "concentration", concentration_rule}, out, source, target,
                          quiet, value);
}

bool convert_light_intensity(double& out, unit source, unit target, bool quiet, double value) {
    return convert_within({unit_category::light_intensity, "light intensity", light_intensity_rule}, out, source,
                          target, quiet, value);
}

// Unknown categories are refused before the two categories are compared, and each refusal has its
// own warning.
bool convert_value(double& out, unit source, unit target, bool quiet, double value) {
    const auto source_category = get_category(source);
    const auto target_category = get_category(target);
    if (source_category == unit_category::unknown) {
        if (!quiet) {
            MORVEX_LOG(warning, "cannot convert from unknown unit source category({})",
                       get_category_name(unit_category::unknown));
        }
        return false;
    }
    if (target_category == unit_category::unknown) {
        if (!quiet) {
            MORVEX_LOG(warning, "cannot convert to unknown unit destination category({})",
                       get_category_name(unit_category::unknown));
        }
        return false;
    }
    if (source_category != target_category) {
        if (!quiet) {
            MORVEX_LOG(warning, "source({}) and destination({}) categories are not matching",
                       get_category_name(source_category), get_category_name(target_category));
        }
        return false;
    }
    // The categories are already known to be equal, so switching on the source category alone is
    // enough.
    switch (source_category) {
    case unit_category::temperature:
        return convert_temperature(out, source, target, quiet, value);
    case unit_category::pressure:
        return convert_pressure(out, source, target, quiet, value);
    case unit_category::frequency:
        return convert_frequency(out, source, target, quiet, value);
    case unit_category::voltage:
        return convert_voltage(out, source, target, quiet, value);
    case unit_category::current:
        return convert_current(out, source, target, quiet, value);
    case unit_category::power:
        return convert_power(out, source, target, quiet, value);
    case unit_category::length:
        return convert_length(out, source, target, quiet, value);
    case unit_category::concentration:
        return convert_concentration(out, source, target, quiet, value);
    case unit_category::light_intensity:
        return convert_light_intensity(out, source, target, quiet, value);
    default:
        out = value;  // relative humidity has a single unit
        return true;
    }
}

quantity convert_quantity(const quantity& in, unit target, bool quiet) {
    // An invalid or sensor_default target, an error quantity or a unit that already matches
    // returns the input untouched, so a status code is never treated as a number.
    if (target == unit::invalid || target == unit::sensor_default || in.type == value_type::error ||
        in.unit == target) {
        return in;
    }
    double result = 0.0;
    if (convert_value(result, in.unit, target, quiet, to_double(in))) {
        // On success the result is always a float quantity in the target unit, whatever the input
        // type; e.g. an int32 25 in celsius asked for fahrenheit becomes float 77.
        return make_float_quantity(target, static_cast<float>(result));
    }
    if (!quiet) {
        MORVEX_LOG(warning, "failed to convert quantity({}) to unit({})", to_string(in),
                   get_unit_symbol(target, false, false));
    }
    // On failure the input comes back as it was, unit included.
    return in;
}

bool convert_point(point& out, const point& in, unit source, unit target, bool quiet) {
    if (in.is_invalid()) {
        if (!quiet) {
            MORVEX_LOG(trace, "unable to convert invalid value");
        }
        // An invalid point is refused before any conversion, and out is left as it was.
        return false;
    }
    double x = 0.0;
    if (!convert_value(x, source, target, quiet, in.x)) {
        if (!quiet) {
            MORVEX_LOG(trace, "failed to convert point x({}) from unit {:02X} to {:02X}", in.x, unit_code_of(source),
                       unit_code_of(target));
        }
        return false;
    }
    double y = 0.0;
    if (!convert_value(y, source, target, quiet, in.y)) {
        if (!quiet) {
            MORVEX_LOG(trace, "failed to convert point y({}) from unit {:02X} to {:02X}", in.y, unit_code_of(source),
                       unit_code_of(target));
        }
        return false;
    }
    // out is written only after both coordinates succeed, so a failure on y never leaves a
    // half-converted point.
    out = point{x, y};
    return true;
}

}  // namespace morvex::protocol
