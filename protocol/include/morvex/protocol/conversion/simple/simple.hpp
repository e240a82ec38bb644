/*
 * Declares the converters that decode a channel from its raw bytes alone, with no calibration
 * bytes. Each one matches raw_converter, so conv_raw can store and call them through that pointer
 * type when it picks one by chip id. Each writes the reading and returns true, or writes an error
 * quantity and returns false.
 */
#pragma once

// Converters of chips whose reading needs nothing but the channel's raw bytes.

#include <cstdint>

#include "morvex/protocol/conversion/converter.hpp"
#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::protocol {

// The unit and status of each result are set inside the converter; the declaration gives only the
// signature.
bool conv_mcp980x_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_tsl2561_channel(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_tsl2568_channel(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_cc2_humidity(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_cc2_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
// A chip with several outputs has one converter per output, since each output is its own chip id.
bool conv_sht3x_humidity(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_sht3x_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_thermocouple_direct(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_veml6075_uva(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_veml6075_uvb(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_veml6030_white(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_pt1000_3_wire(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_ccs811_tvoc(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_ccs811_eco2(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_color_intensity(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_scd30_co2(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_scd30_temperature(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_scd30_humidity(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_sps30_mass_concentration(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_sps30_number_concentration(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
bool conv_sps30_particle_size(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);
// Every raw_size is a std::uint8_t, so a record passed to these converters is at most 255 bytes.
bool conv_co2_scaled(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size);

}  // namespace morvex::protocol
