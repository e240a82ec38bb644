#pragma once

// Converters of thermocouple channels: a 15-byte record with the cold junction's resistance
// thermometer, the thermocouple voltage and its fault flags, compensated by the type's
// reference function and converted by its inverse polynomials.

#include <cstdint>

#include "morvex/protocol/conversion/converter.hpp"

namespace morvex::protocol {

bool conv_thermocouple_k(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_thermocouple_j(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_thermocouple_n(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_thermocouple_e(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_thermocouple_t(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);

}  // namespace morvex::protocol
