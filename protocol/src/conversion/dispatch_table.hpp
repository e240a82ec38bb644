/*
 * Pairs each chip id with a converter function and tags whether that function also takes
 * calibration bytes. plain() and calibrated() build a tagged entry and leave the other pointer
 * null. make_lookup in conv_raw.cpp spreads dispatch_rows into an array of dispatch_limit slots at
 * compile time, so the row order does not matter. Each id must still be below the limit and appear
 * only once. Several ids share one converter, for example the four light channels 5, 6, 9 and 10.
 */
#pragma once

// Which converter serves each chip id. A chip id without a row has no converter.

#include <cstdint>

#include "morvex/protocol/conversion/converter.hpp"
#include "morvex/protocol/conversion/pressure_light/pressure_light.hpp"
#include "morvex/protocol/conversion/rtd/rtd.hpp"
#include "morvex/protocol/conversion/simple/simple.hpp"
#include "morvex/protocol/conversion/thermocouple/thermocouple.hpp"

namespace morvex::protocol::conversion {

// The converter of one chip id; `kind` says which of the two pointers is set.
struct converter_entry {
    // none is the first enumerator and the default. A value-initialised entry therefore means "no
    // converter", and make_lookup uses this to detect an id that is listed twice.
    enum class shape : std::uint8_t { none, plain, calibrated };
    shape kind = shape::none;
    // Read only when kind is plain; calibrated is read only when kind is calibrated.
    raw_converter plain = nullptr;
    calibrated_converter calibrated = nullptr;
};

// Sets the tag together with exactly one pointer, so a row cannot tag one shape while filling the
// other pointer.
constexpr converter_entry plain(raw_converter f) { return {converter_entry::shape::plain, f, nullptr}; }
constexpr converter_entry calibrated(calibrated_converter f) {
    return {converter_entry::shape::calibrated, nullptr, f};
}

// One table row: a chip id and the entry that make_lookup stores at that index.
struct dispatch_row {
    std::uint16_t chip_id;
    converter_entry converter;
};

// Only chip ids below this can have a converter.
inline constexpr std::uint16_t dispatch_limit = 192;

// Rows may be in any order. The highest ids here (184, 188 to 191) sit just under the limit of
// 192. Raising one of them to 192, or repeating any id, makes the constant evaluation of
// make_lookup throw, and the build fails.
inline constexpr dispatch_row dispatch_rows[] = {
    {0, plain(conv_mcp980x_temperature)},
    {18, calibrated(conv_pt100)},
    {52, plain(conv_pt100_3_wire)},
    {184, plain(conv_pt100_3_wire)},
    {53, plain(conv_pt100_2_wire)},
    {55, plain(conv_thermocouple_cold_junction)},
    {56, plain(conv_thermocouple_k)},
    {57, plain(conv_thermocouple_j)},
    {58, plain(conv_thermocouple_n)},
    {59, plain(conv_thermocouple_e)},
    {60, plain(conv_thermocouple_t)},
    {5, plain(conv_tsl2561_channel)},
    {6, plain(conv_tsl2561_channel)},
    {9, plain(conv_tsl2561_channel)},
    {10, plain(conv_tsl2561_channel)},
    {11, plain(conv_tsl2568_channel)},
    {12, plain(conv_tsl2568_channel)},
    {13, plain(conv_tsl2568_channel)},
    {14, plain(conv_tsl2568_channel)},
    {21, calibrated(conv_ms5611_pressure)},
    {190, calibrated(conv_ms5611_pressure)},
    {22, calibrated(conv_ms5611_temperature)},
    {191, calibrated(conv_ms5611_temperature)},
    {23, plain(conv_cc2_humidity)},
    {24, plain(conv_cc2_temperature)},
    {25, plain(conv_sht3x_humidity)},
    {177, plain(conv_sht3x_humidity)},
    {188, plain(conv_sht3x_humidity)},
    {28, plain(conv_thermocouple_direct)},
    {29, plain(conv_thermocouple_direct)},
    {33, plain(conv_thermocouple_direct)},
    {34, plain(conv_thermocouple_direct)},
    {35, plain(conv_thermocouple_direct)},
    {36, plain(conv_thermocouple_direct)},
    {37, plain(conv_thermocouple_direct)},
    {38, plain(conv_thermocouple_direct)},
    {39, plain(conv_thermocouple_direct)},
    {40, plain(conv_thermocouple_direct)},
    {32, plain(conv_sht3x_temperature)},
    {176, plain(conv_sht3x_temperature)},
    {189, plain(conv_sht3x_temperature)},
    {41, plain(conv_ambient_light)},
    {46, plain(conv_ambient_light)},
    {42, plain(conv_veml6075_uva)},
    {43, plain(conv_veml6075_uvb)},
    {47, plain(conv_veml6030_white)},
    {54, plain(conv_pt1000_3_wire)},
    {65, plain(conv_ccs811_tvoc)},
    {66, plain(conv_ccs811_eco2)},
    {67, plain(conv_color_intensity)},
    {68, plain(conv_color_intensity)},
    {69, plain(conv_color_intensity)},
    {70, plain(conv_color_intensity)},
    {71, plain(conv_scd30_co2)},
    {74, plain(conv_scd30_co2)},
    {72, plain(conv_scd30_temperature)},
    {73, plain(conv_scd30_humidity)},
    {80, plain(conv_sps30_mass_concentration)},
    {81, plain(conv_sps30_mass_concentration)},
    {82, plain(conv_sps30_mass_concentration)},
    {83, plain(conv_sps30_mass_concentration)},
    {84, plain(conv_sps30_number_concentration)},
    {85, plain(conv_sps30_number_concentration)},
    {86, plain(conv_sps30_number_concentration)},
    {87, plain(conv_sps30_number_concentration)},
    {88, plain(conv_sps30_number_concentration)},
    {89, plain(conv_sps30_particle_size)},
    {90, plain(conv_co2_scaled)},
    {91, plain(conv_co2_scaled)},
    {106, plain(conv_co2_scaled)},
    {107, plain(conv_co2_scaled)},
    {108, calibrated(conv_pressure_factor)},
    {109, calibrated(conv_temperature_factor)},
    {110, calibrated(conv_humidity_factor)},
};

}  // namespace morvex::protocol::conversion
