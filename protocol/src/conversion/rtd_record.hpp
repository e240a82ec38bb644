#pragma once

// The 9-byte record of a resistance thermometer read by a 24-bit converter: the raw data of the
// thermocouple cold-junction chip and the first nine bytes of every thermocouple record.
//   bytes 1-3  converter code, unsigned big-endian (2^23 counts for 2.5 V at gain 1)
//   byte 6     high nibble: gain exponent g; low nibble: excitation current index
//   bytes 7-8  resistance offset in milliohms, signed big-endian

#include <array>
#include <cstdint>
#include <optional>

namespace morvex::protocol {

inline constexpr std::size_t rtd_record_size = 9;

// Excitation currents in microamperes, by the index a record carries.
inline constexpr std::array<double, 10> excitation_current_microamps{0,   10,  50,   100,  250,
                                                                     500, 750, 1000, 1500, 2000};

// The current in amperes for an index; nothing for an index beyond the table (10 to 15) and for
// index 0, whose zero current would divide by zero.
std::optional<double> excitation_current_amps(std::uint8_t index);

// Volts of a converter code against the 2.5 V reference at gain 2^g.
double adc_volts(std::uint32_t code, unsigned gain_exponent);

// The resistance the record measures, in ohms; nothing when its current index names no current.
std::optional<double> rtd_record_resistance(const std::uint8_t* record);

// The temperature of the record in °C; nothing when it has no resistance or the resistance has
// no temperature.
std::optional<double> rtd_record_temperature(const std::uint8_t* record);

// Whether a cold-junction temperature lies within -40 °C to 90 °C, both included.
bool cold_junction_in_range(double celsius);

}  // namespace morvex::protocol
