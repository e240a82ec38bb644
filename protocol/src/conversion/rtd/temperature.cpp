/*
 * Converts a platinum element's resistance to a delivered Celsius temperature. It scales the
 * resistance to its 100-ohm equivalent, reads the PT100 relation and reports each refusal through
 * fail with a status code.
 */
#include "conversion/rtd/temperature.hpp"

#include <cmath>

#include "conversion/callendar_van_dusen.hpp"
#include "conversion/outcome.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::protocol::conversion {

bool deliver_platinum_temperature(quantity& out, double ohms, double nominal_ohms) {
    if (!std::isfinite(ohms)) {
        MORVEX_LOG(trace, "resistance is not finite: {}", ohms);
        return fail(out, unit::celsius, status_code::InvalidData);
    }
    // The ratio pt100_nominal_ohms / nominal_ohms gives the resistance a 100-ohm element would
    // show at the same temperature.
    const auto celsius = pt100_temperature(ohms * (pt100_nominal_ohms / nominal_ohms));
    if (!celsius) {
        MORVEX_LOG(trace, "resistance without temperature: {}", ohms);
        return fail(out, unit::celsius, status_code::OutOfRange);
    }
    return deliver_float(out, unit::celsius, *celsius);
}

bool deliver_pt100_temperature(quantity& out, double ohms) {
    return deliver_platinum_temperature(out, ohms, pt100_nominal_ohms);
}

}  // namespace morvex::protocol::conversion
