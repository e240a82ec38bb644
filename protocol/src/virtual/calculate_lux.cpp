// Lux channels of the TSL2561 and TSL2568 light sensors.

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/virtual/calculators.hpp"
#include "virtual/calculator_steps.hpp"
#include "virtual/light.hpp"

namespace morvex::protocol {

using namespace virtual_channels;

// The unit checks run before the value checks, and || stops at the first failure, so out is
// overwritten once, by whichever check fails first.
void calculate_tsl2561_lux(quantity& out, const quantity& channel0, const quantity& channel1) {
    if (!unit_is_raw(out, channel0, "invalid ir_visible unit for TSL2561 lux calculation: expected raw unit, got {:02X} ({})") ||
        !unit_is_raw(out, channel1, "invalid ir unit for TSL2561 lux calculation: expected raw unit, got {:02X} ({})") ||
        !has_value(out, channel0, "TSL2561 lux") || !has_value(out, channel1, "TSL2561 lux")) {
        return;
    }
    // With channel0 = 100 and channel1 = 70 the ratio is 0.7, inside the band ending at 0.8, so
    // the result is 0.0128·100 − 0.0153·70 ≈ 0.209 lux.
    const double lux = light::tsl2561_lux(to_double(channel0), to_double(channel1));
    // warn is false, so a non-finite result is logged at debug only before out becomes no-data.
    if (!is_finite(out, lux, "TSL2561 lux calculation produced non-finite result", false)) {
        return;
    }
    deliver(out, lux, unit::lux, virtual_chip::tsl2561_lux, "failed to convert unit to sensor default for tsl2561 calculation");
}

void calculate_tsl2568_lux(quantity& out, const quantity& channel0, const quantity& channel1,
                           const quantity& channel0_16x, const quantity& channel1_16x) {
    // All four inputs must carry the raw unit even when the 16X counts end up unused, but only the
    // two gain-1 inputs must hold a value at this point.
    if (!unit_is_raw(out, channel0, "invalid ir_visible unit for TSL2568 lux calculation: expected raw unit, got {:02X} ({})") ||
        !unit_is_raw(out, channel1, "invalid ir unit for TSL2568 lux calculation: expected raw unit, got {:02X} ({})") ||
        !unit_is_raw(out, channel0_16x,
                     "invalid ir_visible_16x unit for TSL2568 lux calculation: expected raw unit, got {:02X} ({})") ||
        !unit_is_raw(out, channel1_16x, "invalid ir_16x unit for TSL2568 lux calculation: expected raw unit, got {:02X} ({})") ||
        !has_value(out, channel0, "TSL2568 lux") || !has_value(out, channel1, "TSL2568 lux")) {
        return;
    }
    const double c0 = to_double(channel0);
    const double c1 = to_double(channel1);
    // used starts as the gain-1 counts and stays so whenever the light is not dim.
    light::counts used{c0, c1};
    // The 16X-gain channels are read only for dim light.
    if (light::tsl2568_dim(c0, c1)) {
        // On the dim path, a 16X input without a value makes the whole result no-data instead of
        // falling back to the gain-1 counts.
        if (!has_value(out, channel0_16x, "TSL2568 lux") || !has_value(out, channel1_16x, "TSL2568 lux")) {
            return;
        }
        // With c0 = 1000 and c1 = 400, both below 3000, and 16X counts 16000 and 6400, used
        // becomes {1000, 400}; a 16X count of 65535 makes tsl2568_counts keep the gain-1 counts.
        used = light::tsl2568_counts(c0, c1, to_double(channel0_16x), to_double(channel1_16x));
    }
    // A saturated reading becomes an error quantity with status Saturated that keeps out's current
    // unit, rather than the no-data quantity the other failures write.
    if (light::tsl2568_saturated(used)) {
        MORVEX_LOG(warning, "TSL2568 lux calculation saturated: ch0={}, ch1={}", used.visible_ir, used.ir);
        const quantity saturated = make_error_quantity(out.unit, status_code::Saturated);
        out = saturated;
        return;
    }
    // {1000, 400} has ratio 0.4, inside the band ending at 0.5, giving 0.00817·1000 − 0.01188·400
    // ≈ 3.42 lux.
    const double lux = light::tsl2568_lux(used);
    if (!is_finite(out, lux, "TSL2568 lux calculation produced non-finite result", false)) {
        return;
    }
    deliver(out, lux, unit::lux, virtual_chip::tsl2568_lux, "failed to convert unit to sensor default for tsl2568 calculation");
}

}  // namespace morvex::protocol
