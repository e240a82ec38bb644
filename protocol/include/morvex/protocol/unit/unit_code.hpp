#pragma once

// The one-byte unit code that every measured value carries, and the category of units it
// belongs to. Kept apart from the unit operations so that value types can name a unit cheaply.

#include <cstdint>

namespace morvex::protocol {

// A unit code. The underlying type is signed, so 0xFF, 0xFE and 0x90 widen to -1, -2 and -112;
// print codes through `unit_code_of`, never the enumerator itself.
enum class unit : std::int8_t {
    raw = 0x00,
    celsius = 0x01,
    fahrenheit = 0x02,
    kelvin = 0x03,
    relative_humidity = 0x04,
    pascal = 0x09,
    kilopascal = 0x10,
    hectopascal = 0x11,
    bar = 0x12,
    technical_atmosphere = 0x13,
    standard_atmosphere = 0x14,
    torr = 0x15,
    psi = 0x16,
    inch_of_mercury = 0x17,
    percent = 0x19,
    ppm = 0x1A,
    ppb = 0x1B,
    microgram_per_cubic_metre = 0x1C,
    number_per_cubic_centimetre = 0x1D,
    volt = 0x20,
    millivolt = 0x23,
    ampere = 0x25,
    milliampere = 0x28,
    kilowatt = 0x29,
    watt = 0x2A,
    milliwatt = 0x2D,
    lux = 0x30,
    microwatt_per_square_centimetre = 0x31,
    metre_per_second = 0x40,
    millihertz = 0x50,
    hertz = 0x51,
    kilohertz = 0x52,
    megahertz = 0x53,
    rpm = 0x55,
    metre = 0x60,
    decimetre = 0x61,
    centimetre = 0x62,
    millimetre = 0x63,
    micrometre = 0x64,
    mil = 0x69,
    inch = 0x6A,
    foot = 0x6B,
    yard = 0x6C,
    arbitrary = 0x70,
    hex_color = static_cast<std::int8_t>(0x90),
    // No unit: a value without unit, a chip without entry, a name that matches nothing.
    invalid = static_cast<std::int8_t>(0xFE),
    // Keep the sensor's default; as a conversion target it means "do not convert".
    sensor_default = static_cast<std::int8_t>(0xFF),
};

// The code as the unsigned byte it is on the wire and in messages.
constexpr std::uint8_t unit_code_of(unit u) { return static_cast<std::uint8_t>(u); }
constexpr unit unit_from_code(std::uint8_t code) { return static_cast<unit>(code); }

// The category of a unit; units convert only within one category.
enum class unit_category : std::uint8_t {
    unknown = 0,
    temperature = 1,
    pressure = 2,
    frequency = 3,
    voltage = 4,
    current = 5,
    power = 6,
    length = 7,
    concentration = 8,
    relative_humidity = 9,
    light_intensity = 10,
};

}  // namespace morvex::protocol
