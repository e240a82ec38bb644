#pragma once

// The steps every converter shares: the length and pointer checks, and writing the result.
// Each check fails `out` with the converter's unit and a status, and logs why at trace.

#include <cstdint>

#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol::conversion {

// Writes an error quantity in `u` with `status`; always false, so a converter can return it.
bool fail(quantity& out, unit u, status_code status);

// True when `raw` holds at least `minimum` bytes and is not null.
bool raw_fits(quantity& out, unit u, const std::uint8_t* raw, std::uint8_t raw_size,
              std::uint8_t minimum);

// Bytes a converter reads, and how many of them it needs.
struct needed_bytes {
    const std::uint8_t* data = nullptr;
    std::uint8_t size = 0;
    std::uint8_t minimum = 0;
};

// The same for a converter that also reads calibration bytes: both lengths in one test, then the
// raw pointer, then the calibration pointer.
bool raw_and_cal_fit(quantity& out, unit u, needed_bytes raw, needed_bytes cal);

// Stores `value` rounded to a float. A value that is not finite, or does not fit a float, is no
// reading: `out` becomes an error quantity with `if_not_finite` and the result is false.
bool deliver_float(quantity& out, unit u, double value,
                   status_code if_not_finite = status_code::OutOfRange);
bool deliver_uint32(quantity& out, unit u, std::uint32_t value);
bool deliver_int32(quantity& out, unit u, std::int32_t value);

}  // namespace morvex::protocol::conversion
