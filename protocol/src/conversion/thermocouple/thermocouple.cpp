// Thermocouple converters: one procedure, the type's functions and ranges.

#include "conversion/bytes.hpp"
#include "conversion/outcome.hpp"
#include "conversion/rtd_record.hpp"
#include "conversion/thermoelectric.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/protocol/conversion/thermocouple/thermocouple.hpp"

#include <cmath>
#include <limits>

namespace morvex::protocol {

using namespace conversion;
using its90::thermocouple_type;

namespace {

// The record is the 9-byte cold-junction resistance record, then the thermocouple code in bytes
// 10-12, the gain in byte 13 and flags in byte 14; byte 9 is not read here.
constexpr std::uint8_t record_size = 15;
// Any of bits 2 to 5 of byte 14 set marks a disconnected probe.
constexpr std::uint8_t probe_disconnected_flags = 0x3C;

// Bytes 10-12: signed 24-bit code, 5 V over 2^24 counts at gain 1; byte 13 high nibble: gain.
double thermocouple_millivolts(const std::uint8_t* raw) {
    // Shifting the 24-bit code up by 8 and back as a signed 32-bit value sign-extends it: 0xFFFFFF
    // becomes -1 and 0x7FFFFF stays 8388607.
    const auto code = static_cast<std::int32_t>(bytes::be24(raw, 10) << 8) >> 8;
    // Example: code 1048576 with gain nibble 0 gives 5 · 1048576 / 16777216 · 1000 = 312.5 mV;
    // with nibble 4 the result is divided by 16, giving 19.53125 mV.
    return 5.0 / std::ldexp(1.0, raw[13] >> 4) * code / 16777216.0 * 1000.0;
}

// A missing cold-junction temperature and one outside -40 to 90 °C both fail as SensorError; the
// log shows NaN for the missing case.
bool cold_junction_fits(quantity& out, const std::optional<double>& celsius) {
    if (celsius && cold_junction_in_range(*celsius)) {
        return true;
    }
    MORVEX_LOG(trace, "sensor error: cold_temp={}", celsius.value_or(std::numeric_limits<double>::quiet_NaN()));
    return fail(out, unit::celsius, status_code::SensorError);
}

// The order of checks sets which status is reported: size, then the probe flags, then the cold
// junction. A disconnected probe therefore reports ProbeDisconnected even when its cold junction
// is also bad.
bool convert(thermocouple_type type, quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::celsius, raw, raw_size, record_size)) {
        return false;
    }
    if ((raw[14] & probe_disconnected_flags) != 0) {
        MORVEX_LOG(trace, "probe disconnected");
        return fail(out, unit::celsius, status_code::ProbeDisconnected);
    }
    const auto cold_junction = rtd_record_temperature(raw);
    if (!cold_junction_fits(out, cold_junction)) {
        return false;
    }
    // The measured emf is relative to the cold junction, so the junction's own emf is added to
    // refer it to 0 °C: 1.0 mV measured with a junction worth 1.0 mV becomes 2.0 mV.
    const double emf = thermocouple_millivolts(raw) + its90::reference_emf(type, *cold_junction);
    const double celsius = its90::inverse_temperature(type, emf);
    // Only the result is range-tested, because the inverse polynomial is evaluated even outside
    // its domain.
    if (!its90::is_accepted(type, celsius)) {
        MORVEX_LOG(trace, "temperature out of range: {}", celsius);
        return fail(out, unit::celsius, status_code::OutOfRange);
    }
    return deliver_float(out, unit::celsius, celsius);
}

}  // namespace

// The five public converters differ only in the type, which selects the tables for the reference
// emf, the inverse polynomial and the accepted range.
bool conv_thermocouple_k(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return convert(thermocouple_type::k, out, raw, raw_size);
}

bool conv_thermocouple_j(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return convert(thermocouple_type::j, out, raw, raw_size);
}

bool conv_thermocouple_n(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return convert(thermocouple_type::n, out, raw, raw_size);
}

bool conv_thermocouple_e(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return convert(thermocouple_type::e, out, raw, raw_size);
}

bool conv_thermocouple_t(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return convert(thermocouple_type::t, out, raw, raw_size);
}

}  // namespace morvex::protocol
