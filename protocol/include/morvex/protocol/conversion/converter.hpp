#pragma once

// The two shapes of a raw converter: one that reads only the channel's raw bytes, and one that
// also reads the channel's factory calibration bytes.

#include <cstdint>

#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol {

// Writes the converted reading (true) or an error quantity with a status (false) into `out`.
using raw_converter = bool (*)(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
using calibrated_converter = bool (*)(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size,
                                      const std::uint8_t* cal, std::uint8_t cal_size);

}  // namespace morvex::protocol
