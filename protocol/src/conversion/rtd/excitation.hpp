#pragma once

// The excitation-current test shared by the records that carry a current index.

#include <cstdint>

#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol::conversion {

// True when the index names a current; otherwise `out` becomes InvalidData in °C, the index is
// logged at trace, and the result is false. Index 0 (no current) would divide by zero.
bool excitation_index_fits(quantity& out, std::uint8_t index);

}  // namespace morvex::protocol::conversion
