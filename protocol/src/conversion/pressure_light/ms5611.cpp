// The MS5611 barometer: raw pressure and temperature compensated with the chip's six factory
// coefficients, first and second order, in 64-bit integers as the chip's maker prescribes.

#include <array>

#include "conversion/bytes.hpp"
#include "conversion/outcome.hpp"
#include "morvex/protocol/conversion/pressure_light/pressure_light.hpp"

namespace morvex::protocol {

using namespace conversion;

namespace {

// Six 16-bit coefficients, two bytes each.
constexpr std::uint8_t calibration_size = 12;

// C1 to C6, each a little-endian 16-bit number.
std::array<std::int64_t, 7> read_coefficients(const std::uint8_t* cal) {
    // Slot 0 stays zero and unused, so each coefficient sits at its own number.
    std::array<std::int64_t, 7> c{};
    for (int i = 1; i <= 6; ++i) {
        c[i] = bytes::le16(cal, 2 * (i - 1));
    }
    return c;
}

struct first_order {
    std::int64_t dt;    // difference to the reference temperature
    std::int64_t temp;  // hundredths of a degree
};

first_order compensate_temperature(const std::array<std::int64_t, 7>& c, std::int64_t d2) {
    // The result is in hundredths of a degree, so 2000 is 20.00 °C: with dt = 0 the result is
    // exactly 2000.
    const std::int64_t dt = d2 - c[5] * 256;
    return {dt, 2000 + dt * c[6] / 8388608};
}

}  // namespace

bool conv_ms5611_pressure(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                          std::uint8_t cal_size) {
    if (!raw_and_cal_fit(out, unit::pascal, {raw, raw_size, 6}, {cal, cal_size, calibration_size})) {
        return false;
    }
    const auto c = read_coefficients(cal);
    // Pressure record: D1 in bytes 0 to 2 and D2 in bytes 3 to 5, both little-endian 24-bit.
    const std::int64_t d1 = bytes::le24(raw, 0);
    const auto [dt, temp] = compensate_temperature(c, bytes::le24(raw, 3));
    std::int64_t off = c[2] * 65536 + c[4] * dt / 128;
    std::int64_t sens = c[1] * 32768 + c[3] * dt / 256;
    // Second-order correction applies only below 20.00 °C. For example, temp = 1000 gives low =
    // 1000000, off2 = 2500000 and sens2 = 1250000.
    if (temp < 2000) {
        const std::int64_t low = (temp - 2000) * (temp - 2000);
        std::int64_t off2 = 5 * low / 2;
        std::int64_t sens2 = 5 * low / 4;
        // A further term is added below -15.00 °C.
        if (temp < -1500) {
            const std::int64_t very_low = (temp + 1500) * (temp + 1500);
            off2 += 7 * very_low;
            sens2 += 11 * very_low / 2;
        }
        off -= off2;
        sens -= sens2;
    }
    // Integer divisions truncate toward zero. The result in pascal is narrowed to 32 bits.
    const std::int64_t pressure = (d1 * sens / 2097152 - off) / 32768;
    return deliver_int32(out, unit::pascal, static_cast<std::int32_t>(pressure));
}

bool conv_ms5611_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size,
                             const std::uint8_t* cal, std::uint8_t cal_size) {
    if (!raw_and_cal_fit(out, unit::celsius, {raw, raw_size, 3}, {cal, cal_size, calibration_size})) {
        return false;
    }
    const auto c = read_coefficients(cal);
    // The temperature record carries only D2, in bytes 0 to 2, so it needs 3 raw bytes against 6
    // for pressure.
    auto [dt, temp] = compensate_temperature(c, bytes::le24(raw, 0));
    if (temp < 2000) {
        // Subtracts dt squared over 2^31. For example, dt = -100000 gives 1e10 / 2147483648,
        // truncated to 4, so 0.04 °C comes off.
        temp -= dt * dt / 2147483648;
    }
    // Converts hundredths to °C in double before rounding to float.
    return deliver_float(out, unit::celsius, temp / 100.0);
}

}  // namespace morvex::protocol
