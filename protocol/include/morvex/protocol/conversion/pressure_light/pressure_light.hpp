#pragma once

// Converters whose reading is scaled by settings the sensor reports with it: the light sensor's
// gain and integration time, the pressure sensor's factory coefficients, and the polynomial of
// the compensation factors.

#include <cstdint>

#include "morvex/protocol/conversion/converter.hpp"
#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol {

bool conv_ambient_light(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);

bool conv_ms5611_pressure(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                          std::uint8_t cal_size);
bool conv_ms5611_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size,
                             const std::uint8_t* cal, std::uint8_t cal_size);

bool conv_pressure_factor(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                          std::uint8_t cal_size);
bool conv_temperature_factor(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size,
                             const std::uint8_t* cal, std::uint8_t cal_size);
bool conv_humidity_factor(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size, const std::uint8_t* cal,
                          std::uint8_t cal_size);

}  // namespace morvex::protocol
