// Gas sensors that report a flag or status byte beside their reading.

#include "conversion/bytes.hpp"
#include "conversion/outcome.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/protocol/conversion/simple/simple.hpp"

namespace morvex::protocol {

using namespace conversion;

namespace {

// Byte 0 says whether bytes 1 and 2 hold a fresh reading; byte 3 is not read.
bool ccs811_reading(quantity& out, unit u, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, u, raw, raw_size, 4)) {
        return false;
    }
    if (raw[0] == 0) {
        MORVEX_LOG(trace, "invalid data flag in raw data");
        return fail(out, u, status_code::InvalidData);
    }
    return deliver_uint32(out, u, bytes::be16(raw, 1));
}

}  // namespace

bool conv_ccs811_tvoc(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return ccs811_reading(out, unit::ppb, raw, raw_size);
}

bool conv_ccs811_eco2(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    return ccs811_reading(out, unit::ppm, raw, raw_size);
}

// Status byte, a 16-bit reading and a 16-bit multiplier; the product is in 1/10000 percent.
bool conv_co2_scaled(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::percent, raw, raw_size, 5)) {
        return false;
    }
    if (raw[0] != 1) {
        MORVEX_LOG(trace, "sensor error: invalid status");
        return fail(out, unit::percent, status_code::SensorError);
    }
    const std::uint32_t multiplier = bytes::be16(raw, 3);
    if (multiplier == 0) {
        MORVEX_LOG(trace, "sensor error: invalid multiplier");
        return fail(out, unit::percent, status_code::SensorError);
    }
    const std::uint32_t product = bytes::be16(raw, 1) * multiplier;
    return deliver_float(out, unit::percent, product / 10000.0);
}

}  // namespace morvex::protocol
