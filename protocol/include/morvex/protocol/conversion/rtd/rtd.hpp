#pragma once

// Converters of platinum resistance thermometers (100 ohms at 0 °C) and of the thermocouple
// cold-junction thermometer. Each writes °C first, then a float temperature (true) or an error
// status (false); a reading without a temperature is never delivered as a number.

#include <cstdint>

#include "morvex/protocol/conversion/converter.hpp"

namespace morvex::protocol {

// Two 18-bit codes at 1 mA (corrected by calibration bytes 0-1, signed little-endian, 0.1 µA).
bool conv_pt100(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                std::uint8_t cal_size);
// Ratio against the record's own reference resistance.
bool conv_pt100_3_wire(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
// Voltage at one of the excitation currents.
bool conv_pt100_2_wire(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
// The 9-byte record of the cold junction; accepted from -40 °C to 90 °C.
bool conv_thermocouple_cold_junction(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);

}  // namespace morvex::protocol
