// Sensors that send their reading as a finished big-endian float.

#include <cmath>

#include "conversion/bytes.hpp"
#include "conversion/outcome.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/protocol/conversion/simple/simple.hpp"

namespace morvex::protocol {

using namespace conversion;

namespace {

// The sensor's float bit for bit; a not-a-number or infinite one is refused, not delivered.
bool pass_float(quantity& out, unit u, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, u, raw, raw_size, 4)) {
        return false;
    }
    // Bytes 0-3 are read as the big-endian IEEE float the sensor sends, so 0x41 0xC8 0x00 0x00
    // gives 25.0.
    const float value = bytes::bef(raw, 0);
    // The check comes before the quantity is built, so a NaN or infinity only ever reaches out as
    // an InvalidData failure.
    if (!std::isfinite(value)) {
        MORVEX_LOG(trace, "raw value is not a finite number");
        return fail(out, u, status_code::InvalidData);
    }
    // The value is stored as sent, with no scale or offset.
    out = make_float_quantity(u, value);
    return true;
}

}  // namespace

// The six SCD30 and SPS30 converters differ only in the unit they hand to pass_float; each record
// is a single 4-byte float.
bool conv_scd30_co2(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return pass_float(out, unit::ppm, raw, raw_size);
}

bool conv_scd30_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return pass_float(out, unit::celsius, raw, raw_size);
}

bool conv_scd30_humidity(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return pass_float(out, unit::relative_humidity, raw, raw_size);
}

// Mass, number and size each arrive as their own record, delivered in µg/m³, per cm³ and µm.
bool conv_sps30_mass_concentration(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return pass_float(out, unit::microgram_per_cubic_metre, raw, raw_size);
}

bool conv_sps30_number_concentration(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return pass_float(out, unit::number_per_cubic_centimetre, raw, raw_size);
}

bool conv_sps30_particle_size(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return pass_float(out, unit::micrometre, raw, raw_size);
}

}  // namespace morvex::protocol
