#pragma once

// Conversion of one channel's raw reading into a quantity, chosen by the channel's chip id.

#include <cstdint>
#include <span>

#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol {

// Converts `raw` with the converter of `chip_id`; the calibrated converters also read `cal`.
// True: `out` holds the value in the converter's unit. False: `out` is an error quantity, with
// status UnknownChip (in the chip's default unit) when the chip id has no converter.
bool conv_raw(quantity& out, std::uint16_t chip_id, const std::uint8_t* raw, std::uint8_t raw_size,
              const std::uint8_t* cal, std::uint8_t cal_size);

// Every chip id that has a converter, in ascending order.
std::span<const std::uint16_t> converted_chip_ids();

}  // namespace morvex::protocol
