#pragma once

// Units and unit categories by their wire codes, for the tables of the unit tests.

#include <cstdint>

#include "morvex/protocol/unit/unit.hpp"

namespace morvex::testing::unit_codes {

inline protocol::unit u(int code) { return protocol::unit_from_code(static_cast<std::uint8_t>(code)); }
inline protocol::unit_category cat(int code) { return static_cast<protocol::unit_category>(code); }

}  // namespace morvex::testing::unit_codes
