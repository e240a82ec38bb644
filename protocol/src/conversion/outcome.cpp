/*
 * Implements the shared checks and result writers of the converters. A check returns true to let
 * the converter continue. Otherwise it writes an error quantity through fail and returns false,
 * which the converter can return directly.
 */
#include "conversion/outcome.hpp"

#include <cmath>
#include <limits>

#include "morvex/common/log/log.hpp"

namespace morvex::protocol::conversion {

bool fail(quantity& out, unit u, status_code status) {
    out = make_error_quantity(u, status);
    return false;
}

bool raw_fits(quantity& out, unit u, const std::uint8_t* raw, std::uint8_t raw_size,
              std::uint8_t minimum) {
    // Length is tested before the pointer, so a null, too-short record is reported as a length
    // fault. Both faults give InvalidData.
    if (raw_size < minimum) {
        MORVEX_LOG(trace, "invalid raw data length: raw({}), expected raw({})", raw_size, minimum);
        return fail(out, u, status_code::InvalidData);
    }
    if (raw == nullptr) {
        MORVEX_LOG(trace, "raw_data is null");
        return fail(out, u, status_code::InvalidData);
    }
    return true;
}

bool raw_and_cal_fit(quantity& out, unit u, needed_bytes raw, needed_bytes cal) {
    if (raw.size < raw.minimum || cal.size < cal.minimum) {
        MORVEX_LOG(trace, "invalid raw or calibration data length: raw({}) cal({}), expected raw({}) cal({})", raw.size,
                   cal.size, raw.minimum, cal.minimum);
        return fail(out, u, status_code::InvalidData);
    }
    if (raw.data == nullptr) {
        MORVEX_LOG(trace, "raw_data is null");
        return fail(out, u, status_code::InvalidData);
    }
    if (cal.data == nullptr) {
        MORVEX_LOG(trace, "cal_data is null");
        return fail(out, u, status_code::InvalidData);
    }
    return true;
}

bool deliver_float(quantity& out, unit u, double value, status_code if_not_finite) {
    // Values beyond the float range are rejected rather than cast, because the cast would not give
    // a finite float; for example, 1e39 fails with if_not_finite.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return fail(out, u, if_not_finite);
    }
    out = make_float_quantity(u, static_cast<float>(value));
    return true;
}

// Integer results cannot fail; true matches the converter return convention.
bool deliver_uint32(quantity& out, unit u, std::uint32_t value) {
    out = make_uint32_quantity(u, value);
    return true;
}

bool deliver_int32(quantity& out, unit u, std::int32_t value) {
    out = make_int32_quantity(u, value);
    return true;
}

}  // namespace morvex::protocol::conversion
