#include "conversion/outcome.hpp"

#include <cmath>
#include <limits>

#include "morvex/common/log.hpp"

namespace morvex::protocol::conversion {

bool fail(quantity& out, std::uint8_t unit, status_code status) {
    out = make_error_quantity(unit, static_cast<std::int32_t>(status));
    return false;
}

bool raw_fits(quantity& out, std::uint8_t unit, const std::uint8_t* raw, std::uint8_t raw_size,
              std::uint8_t minimum) {
    if (raw_size < minimum) {
        MORVEX_LOG(trace, "invalid raw data length: raw({}), expected raw({})", raw_size, minimum);
        return fail(out, unit, status_code::InvalidData);
    }
    if (raw == nullptr) {
        MORVEX_LOG(trace, "raw_data is null");
        return fail(out, unit, status_code::InvalidData);
    }
    return true;
}

bool raw_and_cal_fit(quantity& out, std::uint8_t unit, const std::uint8_t* raw, std::uint8_t raw_size,
                     std::uint8_t raw_minimum, const std::uint8_t* cal, std::uint8_t cal_size,
                     std::uint8_t cal_minimum) {
    if (raw_size < raw_minimum || cal_size < cal_minimum) {
        MORVEX_LOG(trace, "invalid raw or calibration data length: raw({}) cal({}), expected raw({}) cal({})",
                   raw_size, cal_size, raw_minimum, cal_minimum);
        return fail(out, unit, status_code::InvalidData);
    }
    if (raw == nullptr) {
        MORVEX_LOG(trace, "raw_data is null");
        return fail(out, unit, status_code::InvalidData);
    }
    if (cal == nullptr) {
        MORVEX_LOG(trace, "cal_data is null");
        return fail(out, unit, status_code::InvalidData);
    }
    return true;
}

bool deliver_float(quantity& out, std::uint8_t unit, double value, status_code if_not_finite) {
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return fail(out, unit, if_not_finite);
    }
    out = make_float_quantity(unit, static_cast<float>(value));
    return true;
}

bool deliver_uint32(quantity& out, std::uint8_t unit, std::uint32_t value) {
    out = make_uint32_quantity(unit, value);
    return true;
}

bool deliver_int32(quantity& out, std::uint8_t unit, std::int32_t value) {
    out = make_int32_quantity(unit, value);
    return true;
}

}  // namespace morvex::protocol::conversion
