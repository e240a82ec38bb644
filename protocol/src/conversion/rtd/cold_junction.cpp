// The thermocouple cold-junction thermometer read on its own.

#include "conversion/callendar_van_dusen.hpp"
#include "conversion/outcome.hpp"
#include "conversion/rtd/excitation.hpp"
#include "conversion/rtd_record.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/protocol/conversion/rtd/rtd.hpp"

namespace morvex::protocol {

using namespace conversion;

bool conv_thermocouple_cold_junction(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    // The record length is checked first, then the low nibble of byte 6 as the current index, both
    // before any resistance is computed.
    if (!raw_fits(out, unit::celsius, raw, raw_size, rtd_record_size) ||
        !excitation_index_fits(out, raw[6] & 0x0F)) {
        return false;
    }
    // The optional is dereferenced without a test, after the length and index have passed.
    const double ohms = *rtd_record_resistance(raw);
    const auto celsius = pt100_temperature(ohms);
    // A resistance with no matching temperature and a temperature outside the cold-junction range
    // both give OutOfRange; only the log line differs.
    if (!celsius) {
        MORVEX_LOG(trace, "resistance without temperature: {}", ohms);
        return fail(out, unit::celsius, status_code::OutOfRange);
    }
    if (!cold_junction_in_range(*celsius)) {
        MORVEX_LOG(trace, "temperature out of range: {}", *celsius);
        return fail(out, unit::celsius, status_code::OutOfRange);
    }
    return deliver_float(out, unit::celsius, *celsius);
}

}  // namespace morvex::protocol
