// The 3-wire PT1000: the ratio of the element to the record's own reference resistance, read
// through the platinum relation of a 100-ohm element at a tenth of the resistance.

#include "conversion/bytes.hpp"
#include "conversion/callendar_van_dusen.hpp"
#include "conversion/outcome.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/protocol/conversion/simple/simple.hpp"

namespace morvex::protocol {

using namespace conversion;

namespace {

constexpr double pt1000_to_pt100 = 0.1;

// Bytes 0-2 the ADC code, 3-4 the reference in ohms, 5 the gain exponent in its high nibble,
// 6-7 a signed correction of the reference in units of 2^-13 ohm.
double element_ohms(const std::uint8_t* raw) {
    const double reference = bytes::sbe16(raw, 6) * 0.0001220703125 + bytes::be16(raw, 3);
    const double gain = static_cast<double>(1u << (raw[5] >> 4));
    return bytes::be24(raw, 0) * reference / (gain * 8388608.0);
}

}  // namespace

bool conv_pt1000_3_wire(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::celsius, raw, raw_size, 8)) {
        return false;
    }
    const double ohms = element_ohms(raw);
    const auto celsius = pt100_temperature(ohms * pt1000_to_pt100);
    if (!celsius) {
        MORVEX_LOG(trace, "resistance without temperature: {}", ohms);
        return fail(out, unit::celsius, status_code::OutOfRange);
    }
    return deliver_float(out, unit::celsius, *celsius);
}

}  // namespace morvex::protocol
