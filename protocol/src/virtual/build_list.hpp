#pragma once

// The virtual channels a device can get, in the order they are built, with the candidate chip
// ids of each of their inputs.

#include <array>
#include <span>

#include "morvex/protocol/definitions/chip.hpp"
#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol::virtual_channels {

// Temperature and humidity of the ambient sensors (the internal pair 176, 177 is not among them).
inline constexpr std::array<chip_id, 7> temperature_chips{3, 7, 24, 32, 27, 178, 189};
inline constexpr std::array<chip_id, 7> humidity_chips{4, 8, 23, 25, 26, 179, 188};
inline constexpr std::array<chip_id, 2> pressure_chips{21, 190};
inline constexpr std::array<chip_id, 1> internal_temperature_chips{176};
inline constexpr std::array<chip_id, 1> internal_humidity_chips{177};
inline constexpr std::array<chip_id, 1> tsl2561_channel0_chips{5};
inline constexpr std::array<chip_id, 1> tsl2561_channel1_chips{6};
inline constexpr std::array<chip_id, 1> tsl2568_channel0_chips{11};
inline constexpr std::array<chip_id, 1> tsl2568_channel1_chips{13};
inline constexpr std::array<chip_id, 1> tsl2568_channel0_16x_chips{12};
inline constexpr std::array<chip_id, 1> tsl2568_channel1_16x_chips{14};

// What an entry's updater computes.
enum class calculation { dew_point, humidex, heat_index, tsl2561_lux, tsl2568_lux, altitude };

struct build_entry {
    chip_id chip;
    morvex::protocol::unit unit_at_build;
    calculation computes;
    std::array<std::span<const chip_id>, 4> inputs;  // in the calculator's argument order
    std::size_t input_count;
};

inline constexpr std::array<build_entry, 7> build_list{{
    {virtual_chip::dew_point, unit::celsius, calculation::dew_point, {temperature_chips, humidity_chips}, 2},
    {virtual_chip::humidex, unit::celsius, calculation::humidex, {temperature_chips, humidity_chips}, 2},
    {virtual_chip::heat_index, unit::celsius, calculation::heat_index, {temperature_chips, humidity_chips}, 2},
    {virtual_chip::tsl2561_lux, unit::lux, calculation::tsl2561_lux,
     {tsl2561_channel0_chips, tsl2561_channel1_chips}, 2},
    {virtual_chip::tsl2568_lux, unit::lux, calculation::tsl2568_lux,
     {tsl2568_channel0_chips, tsl2568_channel1_chips, tsl2568_channel0_16x_chips, tsl2568_channel1_16x_chips},
     4},
    {virtual_chip::altitude, unit::metre, calculation::altitude, {pressure_chips}, 1},
    {virtual_chip::internal_dew_point, unit::celsius, calculation::dew_point,
     {internal_temperature_chips, internal_humidity_chips}, 2},
}};

}  // namespace morvex::protocol::virtual_channels
