#pragma once

// Chip ids: which sensor chip, and which output of it, produced a channel. 0 to 255 are
// physical chips, 256 to 265 channels the service computes, anything higher is unknown.

#include <cstdint>
#include <string>

namespace morvex::protocol {

using chip_id = std::uint16_t;

inline constexpr chip_id first_virtual_chip = 256;
inline constexpr chip_id last_virtual_chip = 265;

// Virtual channel ids by what they compute.
namespace virtual_chip {
inline constexpr chip_id dew_point = 256;
inline constexpr chip_id humidex = 257;
inline constexpr chip_id heat_index = 258;
inline constexpr chip_id tsl2561_lux = 259;
inline constexpr chip_id tsl2568_lux = 260;
inline constexpr chip_id sht75_compensated_rh = 261;
inline constexpr chip_id altitude = 262;
inline constexpr chip_id hex_color = 263;
inline constexpr chip_id internal_dew_point = 264;
inline constexpr chip_id external_dew_point = 265;
}  // namespace virtual_chip

// Thermocouple types by their one-byte code.
enum class thermocouple_type : std::uint8_t { K = 0, J = 1, T = 2, N = 3, S = 4, E = 5, B = 6, R = 7 };

constexpr bool is_virtual_chip(chip_id id) { return id >= first_virtual_chip && id <= last_virtual_chip; }

// The display name of a chip; "unknown" for an id without one.
std::string get_chip_name(chip_id id);
// The kind of measurement; `specific` names the computed virtual channels by what they are.
std::string get_channel_kind_name(chip_id id, bool specific);

std::string get_thermocouple_letter(std::uint8_t type);
std::string get_thermocouple_color_iec(std::uint8_t type);
std::string get_thermocouple_color_ansi(std::uint8_t type);
// "#ffffff" on a dark "#rrggbb" colour, "#000000" on a light one or on malformed text.
std::string get_contrast_color(const std::string& color);

}  // namespace morvex::protocol
