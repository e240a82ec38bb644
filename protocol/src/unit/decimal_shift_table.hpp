#pragma once

// How many decimal places a value gains (positive) or loses when it changes unit, per
// category: shifts[from][to] over the category's units in the listed order. Units of a
// category missing from its list (μg/m³, #/cm³, the light units) have no shift.

#include <array>
#include <cstddef>

#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol {

template <std::size_t N>
struct decimal_shift_table {
    unit_category category;
    std::array<unit, N> units;
    std::array<std::array<int, N>, N> shifts;
};

inline constexpr decimal_shift_table<3> temperature_shifts{
    unit_category::temperature,
    {unit::celsius, unit::fahrenheit, unit::kelvin},
    {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
};

inline constexpr decimal_shift_table<9> pressure_shifts{
    unit_category::pressure,
    {unit::pascal, unit::kilopascal, unit::hectopascal, unit::bar, unit::technical_atmosphere,
     unit::standard_atmosphere, unit::torr, unit::psi, unit::inch_of_mercury},
    {{
        {0, 3, 2, 5, 5, 5, 2, 4, 3},          // Pa
        {-3, 0, -1, 2, 2, 2, -1, 1, 0},       // kPa
        {-2, 1, 0, 3, 3, 3, 0, 2, 1},         // hPa
        {-5, -2, -3, 0, 0, 0, -3, -1, -2},    // bar
        {-5, -2, -3, 0, 0, 0, -3, -1, -2},    // at
        {-5, -2, -3, 0, 0, 0, -3, -1, -2},    // atm
        {-2, 1, 0, 3, 3, 3, 0, 2, 1},         // Torr
        {-4, -1, -2, 1, 1, 1, -2, 0, -1},     // psi
        {-4, -1, -2, 1, 1, 1, -2, 0, 0},      // inHg
    }},
};

inline constexpr decimal_shift_table<5> frequency_shifts{
    unit_category::frequency,
    {unit::millihertz, unit::hertz, unit::kilohertz, unit::megahertz, unit::rpm},
    {{
        {0, 3, 6, 9, 1},      // mHz
        {-3, 0, 3, 6, -2},    // Hz
        {-6, -3, 0, 3, -5},   // kHz
        {-9, -6, -3, 0, -8},  // MHz
        {-1, 2, 5, 8, 0},     // rpm
    }},
};

inline constexpr decimal_shift_table<2> voltage_shifts{
    unit_category::voltage,
    {unit::volt, unit::millivolt},
    {{{0, -3}, {3, 0}}},
};

inline constexpr decimal_shift_table<2> current_shifts{
    unit_category::current,
    {unit::ampere, unit::milliampere},
    {{{0, -3}, {3, 0}}},
};

inline constexpr decimal_shift_table<3> power_shifts{
    unit_category::power,
    {unit::kilowatt, unit::watt, unit::milliwatt},
    {{{0, -3, -6}, {3, 0, -3}, {6, 3, 0}}},
};

inline constexpr decimal_shift_table<9> length_shifts{
    unit_category::length,
    {unit::metre, unit::decimetre, unit::centimetre, unit::millimetre, unit::micrometre, unit::mil, unit::inch,
     unit::foot, unit::yard},
    {{
        {0, -1, -2, -3, -6, -5, -2, -1, 0},  // m
        {1, 0, -1, -2, -5, -4, -1, 0, 1},    // dm
        {2, 1, 0, -1, -4, -3, 0, 1, 2},      // cm
        {3, 2, 1, 0, -3, -2, 1, 2, 3},       // mm
        {6, 5, 4, 3, 0, 1, 4, 5, 6},         // μm
        {4, 3, 2, 1, -2, 0, 3, 4, 4},        // mil
        {1, 0, -1, -2, -5, -3, 0, 1, 1},     // in
        {0, -1, -2, -3, -6, -4, -1, 0, 0},   // ft
        {0, -1, -2, -3, -6, -5, -2, -1, 0},  // yd
    }},
};

inline constexpr decimal_shift_table<3> concentration_shifts{
    unit_category::concentration,
    {unit::percent, unit::ppm, unit::ppb},
    {{{0, -4, -7}, {4, 0, -3}, {7, 3, 0}}},
};

}  // namespace morvex::protocol
