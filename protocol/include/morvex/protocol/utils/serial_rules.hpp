#pragma once

// Kinds of serial number: placeholder, development (digits), production (a letter and digits)
// and simulated ("SIM" and four digits). Compared byte for byte; the kinds do not overlap.

#include <string>

namespace morvex::protocol {

inline constexpr std::size_t max_serial_length = 7;

bool is_invalid_serial(const std::string& serial);
bool is_sim_serial(const std::string& serial);
// Logs at info for an empty or over-long serial.
bool is_dev_serial(const std::string& serial);
// Logs at info for an empty or over-long serial.
bool is_prod_serial(const std::string& serial);
// A placeholder, development, production or simulated serial.
bool is_known_serial(const std::string& serial);

}  // namespace morvex::protocol
