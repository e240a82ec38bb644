#pragma once

// Conversion constants of the units that convert through a base unit of their category: the
// factor and whether reaching the base multiplies by it (leaving the base does the inverse).

#include <array>

#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol {

struct base_factor {
    unit code;
    double factor;
    bool multiply_to_base;
};

// Pressure through the pascal; factors in pascal.
inline constexpr unit pressure_base = unit::pascal;
inline constexpr std::array pressure_factors{
    base_factor{unit::kilopascal, 1000.0, true},
    base_factor{unit::hectopascal, 100.0, true},
    base_factor{unit::bar, 100000.0, true},
    base_factor{unit::technical_atmosphere, 98066.5, true},
    base_factor{unit::standard_atmosphere, 101325.0, true},
    base_factor{unit::torr, 133.322, true},
    base_factor{unit::psi, 6894.76, true},
    base_factor{unit::inch_of_mercury, 3386.39, true},
};

// Frequency through the hertz.
inline constexpr unit frequency_base = unit::hertz;
inline constexpr std::array frequency_factors{
    base_factor{unit::millihertz, 1000.0, false},
    base_factor{unit::kilohertz, 1000.0, true},
    base_factor{unit::megahertz, 1000000.0, true},
    base_factor{unit::rpm, 60.0, false},
};

// Length through the metre.
inline constexpr unit length_base = unit::metre;
inline constexpr std::array length_factors{
    base_factor{unit::decimetre, 10.0, false},
    base_factor{unit::centimetre, 100.0, false},
    base_factor{unit::millimetre, 1000.0, false},
    base_factor{unit::micrometre, 1000000.0, false},
    base_factor{unit::mil, 0.0000254, true},
    base_factor{unit::inch, 0.0254, true},
    base_factor{unit::foot, 0.3048, true},
    base_factor{unit::yard, 0.9144, true},
};

// Concentration through ppm; the mass and number concentrations convert only to themselves.
inline constexpr unit concentration_base = unit::ppm;
inline constexpr std::array concentration_factors{
    base_factor{unit::percent, 10000.0, true},
    base_factor{unit::ppb, 1000.0, false},
};

inline constexpr unit voltage_base = unit::volt;
inline constexpr std::array voltage_factors{base_factor{unit::millivolt, 1000.0, false}};

inline constexpr unit current_base = unit::ampere;
inline constexpr std::array current_factors{base_factor{unit::milliampere, 1000.0, false}};

// Power converts in one operation per ordered pair.
struct pair_factor {
    unit source;
    unit target;
    double factor;
    bool multiply;
};

inline constexpr std::array power_factors{
    pair_factor{unit::kilowatt, unit::watt, 1000.0, true},
    pair_factor{unit::kilowatt, unit::milliwatt, 1000000.0, true},
    pair_factor{unit::watt, unit::kilowatt, 1000.0, false},
    pair_factor{unit::watt, unit::milliwatt, 1000.0, true},
    pair_factor{unit::milliwatt, unit::kilowatt, 1000000.0, false},
    pair_factor{unit::milliwatt, unit::watt, 1000.0, false},
};

}  // namespace morvex::protocol
