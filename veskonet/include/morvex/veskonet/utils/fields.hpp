#pragma once

// Serial numbers and server names in the protocol's fixed-width forms.

#include <cstddef>
#include <optional>
#include <string>

#include "morvex/veskonet/utils/records.hpp"

namespace morvex::veskonet::utils {

inline constexpr std::size_t serial_field_size = 7;
inline constexpr std::size_t max_name_length = 127;

// The serial's bytes padded with NUL to seven. An empty serial logs an error and gives seven NUL
// bytes. A serial longer than the field is refused (error line, no field): cutting it would let
// two serials name one device.
std::optional<serial_field> to_serial_field(const std::string& serial);

// The bytes before the field's first NUL (all seven when there is none); an empty result logs an
// error.
std::string from_serial_field(const serial_field& field);

// The name cut to max_name_length bytes (error line when cut); an empty name logs an error.
std::string to_name_field(std::string name);

}  // namespace morvex::veskonet::utils
