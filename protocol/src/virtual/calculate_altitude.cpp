// Altitude channel, and the recomputation of a stored altitude for another sea-level pressure.

#include "morvex/protocol/unit/conversion.hpp"
#include "morvex/protocol/virtual/calculators.hpp"
#include "virtual/barometric.hpp"
#include "virtual/calculator_steps.hpp"

namespace morvex::protocol {

using namespace virtual_channels;

// Each check returns early on failure, leaving out as the check left it; only a finite altitude is
// delivered.
void calculate_altitude(quantity& out, const quantity& pressure, double sea_level_pressure) {
    if (!unit_in_category(out, pressure, unit_category::pressure,
                          "invalid pressure unit for altitude calculation: {:02X}") ||
        !has_value(out, pressure, "altitude")) {
        return;
    }
    double pascal = 0.0;
    // The pressure is brought to pascals first, because the barometric formula and
    // sea_level_pressure both work in pascals.
    if (!converted(out, convert_pressure(pascal, pressure.unit, unit::pascal, false, to_double(pressure)),
                   "failed to convert pressure to Pa for altitude calculation")) {
        return;
    }
    // When the reading equals sea_level_pressure the altitude is 0 m.
    const double metres = barometric::altitude_metres(pascal, sea_level_pressure);
    if (!is_finite(out, metres, "altitude calculation produced non-finite result", true)) {
        return;
    }
    deliver(out, metres, unit::metre, virtual_chip::altitude,
            "failed to convert unit to sensor default for altitude calculation");
}

// Recomputes a stored altitude as if it had been measured with sea_level_pressure instead of
// reference_sea_level_pressure. With equal pressures the altitude comes back unchanged up to
// rounding.
void adjust_altitude(quantity& out, const quantity& altitude, double reference_sea_level_pressure,
                     double sea_level_pressure) {
    if (!unit_in_category(out, altitude, unit_category::length, "invalid unit for altitude adjustment: {:02X}") ||
        !has_value(out, altitude, "altitude adjustment")) {
        return;
    }
    double metres = 0.0;
    if (!converted(out, convert_length(metres, altitude.unit, unit::metre, false, to_double(altitude)),
                   "failed to convert altitude to meters for altitude adjustment")) {
        return;
    }
    // Works in metres whatever length unit the input had, and the result goes out in metres too.
    const double adjusted =
        barometric::adjusted_altitude_metres(metres, reference_sea_level_pressure, sea_level_pressure);
    if (!is_finite(out, adjusted, "altitude adjustment produced non-finite result", true)) {
        return;
    }
    deliver(out, adjusted, unit::metre, virtual_chip::altitude,
            "failed to convert unit to sensor default for altitude adjustment");
}

}  // namespace morvex::protocol
