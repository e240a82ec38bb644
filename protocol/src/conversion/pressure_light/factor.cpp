// Compensation factors of the CO2 devices: a quadratic in the measured input, with the
// coefficients from the channel's calibration bytes, in single precision.

#include <cmath>

#include "conversion/bytes.hpp"
#include "conversion/outcome.hpp"
#include "morvex/protocol/conversion/pressure_light/pressure_light.hpp"

namespace morvex::protocol {

using namespace conversion;

namespace {

struct accepted_input {
    float lowest;
    float highest;
};

constexpr accepted_input pressure_input{90000.0f, 115000.0f};  // Pa
constexpr accepted_input temperature_input{0.0f, 50.0f};       // degree Celsius
constexpr accepted_input humidity_input{0.0f, 100.0f};         // percent RH

// Range and finiteness failures are ordinary sensor states and are not logged.
bool conv_factor(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                 std::uint8_t cal_size, accepted_input input) {
    if (!raw_and_cal_fit(out, unit::arbitrary, {raw, raw_size, 4}, {cal, cal_size, 16})) {
        return false;
    }
    const float x = bytes::lef(raw, 0);
    // Written so that a not-a-number input fails too.
    if (!(x >= input.lowest && x <= input.highest)) {
        return fail(out, unit::arbitrary, status_code::OutOfRange);
    }
    const float a0 = bytes::lef(cal, 4);
    const float a1 = bytes::lef(cal, 8);
    const float a2 = bytes::lef(cal, 12);
    if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(a2)) {
        return fail(out, unit::arbitrary, status_code::NoData);
    }
    const float y = (a2 * x + a1) * x + a0;
    if (!std::isfinite(y)) {
        return fail(out, unit::arbitrary, status_code::NoData);
    }
    out = make_float_quantity(unit::arbitrary, y);
    return true;
}

}  // namespace

bool conv_pressure_factor(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                          std::uint8_t cal_size) {
    return conv_factor(out, raw, raw_size, cal, cal_size, pressure_input);
}

bool conv_temperature_factor(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size,
                             const std::uint8_t* cal, std::uint8_t cal_size) {
    return conv_factor(out, raw, raw_size, cal, cal_size, temperature_input);
}

bool conv_humidity_factor(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                          std::uint8_t cal_size) {
    return conv_factor(out, raw, raw_size, cal, cal_size, humidity_input);
}

}  // namespace morvex::protocol
