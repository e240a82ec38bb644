/*
 * Lists each unit code the protocol knows as one constant row of unit_table, alongside the order
 * in which categories are tried when parsing, the category names and each category's fixed unit.
 * Each row gives a display symbol, up to three spelling variants for ASCII-only and short output,
 * and up to seven accepted input names. unit_lookup.hpp builds its per-code lookups from this
 * table at compile time: unit_rows stores each row's position under unit_code_of(code), and
 * unit_categories reads the category through that position for codes 0x01 to 0x6C.
 */
#pragma once

// Every unit code the service knows: its symbols, its category and the names users may write
// for it. Frequency names are matched as written; all others after lowering ASCII letters.

#include <array>
#include <string_view>

#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol {

// Filled by aggregate initialisation, so any field written as {} or left out becomes an empty
// string_view.
struct unit_entry {
    // Key of the row: unit_rows writes this row's position at unit_code_of(code), and a later row
    // with the same code would overwrite an earlier one, so each code appears in one row only.
    unit code;
    // Copied into unit_categories by code; the rows raw, metre_per_second, arbitrary and hex_color
    // are ucat::unknown, a category that parse_order does not list.
    unit_category category;
    // Only hex_color leaves it empty; symbols with non-ASCII characters, such as "°C", "μg/m³" and
    // "μW/cm²", come with an ascii variant.
    std::string_view symbol;        // empty: no symbol ("?")
    // Set for every symbol holding a non-ASCII character, for example "°C" gives "degC" and "μm"
    // gives "um"; empty for symbols that are already plain ASCII.
    std::string_view ascii;         // with the ascii flag, when it differs
    // Only relative_humidity sets it, shortening "%RH" to "%".
    std::string_view short_unicode; // with the short flag alone, when it differs
    // Set for celsius ("C"), fahrenheit ("F") and relative_humidity ("%").
    std::string_view short_ascii;   // with both flags, when it differs
    // Seven slots fit the longest list, the seven names of kilohertz; an eighth initializer would
    // not compile, and shorter lists leave the tail empty. Frequency rows spell out case variants
    // such as "Hz", "hz", "HZ" and "hZ" because those names are not lowered before matching.
    std::array<std::string_view, 7> names;
};

using ucat = unit_category;

// Names can repeat across rows: "%" belongs to both relative_humidity and percent, and since
// parse_order puts concentration before relative_humidity, a walk over every category meets
// percent first. Row order matters to unit_rows, which records positions in this array.
inline constexpr std::array unit_table{
    unit_entry{unit::raw, ucat::unknown, "(raw)", {}, {}, {}, {"raw", "(raw)"}},
    unit_entry{unit::celsius, ucat::temperature, "°C", "degC", {}, "C", {"celsius", "c", "°c"}},
    unit_entry{unit::fahrenheit, ucat::temperature, "°F", "degF", {}, "F", {"fahrenheit", "f", "°f"}},
    unit_entry{unit::kelvin, ucat::temperature, "K", {}, {}, {}, {"kelvin", "k"}},
    unit_entry{unit::relative_humidity, ucat::relative_humidity, "%RH", {}, "%", "%",
               {"%", "rh", "%rh", "relative humidity"}},
    unit_entry{unit::pascal, ucat::pressure, "Pa", {}, {}, {}, {"pa", "pascal"}},
    unit_entry{unit::kilopascal, ucat::pressure, "kPa", {}, {}, {}, {"kpa", "kilopascal"}},
    unit_entry{unit::hectopascal, ucat::pressure, "hPa", {}, {}, {}, {"hpa", "hectopascal"}},
    unit_entry{unit::bar, ucat::pressure, "bar", {}, {}, {}, {"bar"}},
    unit_entry{unit::technical_atmosphere, ucat::pressure, "at", {}, {}, {}, {"at"}},
    unit_entry{unit::standard_atmosphere, ucat::pressure, "atm", {}, {}, {}, {"atm", "atmosphere"}},
    unit_entry{unit::torr, ucat::pressure, "Torr", {}, {}, {}, {"torr"}},
    unit_entry{unit::psi, ucat::pressure, "psi", {}, {}, {}, {"psi"}},
    unit_entry{unit::inch_of_mercury, ucat::pressure, "inHg", {}, {}, {}, {"inhg", "in hg"}},
    unit_entry{unit::percent, ucat::concentration, "%", {}, {}, {}, {"%", "percent"}},
    unit_entry{unit::ppm, ucat::concentration, "ppm", {}, {}, {}, {"ppm"}},
    unit_entry{unit::ppb, ucat::concentration, "ppb", {}, {}, {}, {"ppb"}},
    unit_entry{unit::microgram_per_cubic_metre, ucat::concentration, "μg/m³", "ug/m^3", {}, {},
               {"μg/m³", "ug/m^3"}},
    unit_entry{unit::number_per_cubic_centimetre, ucat::concentration, "#/cm³", "#/cm^3", {}, {},
               {"#/cm³", "#/cm^3"}},
    unit_entry{unit::volt, ucat::voltage, "V", {}, {}, {}, {"v", "volt", "volts"}},
    unit_entry{unit::millivolt, ucat::voltage, "mV", {}, {}, {}, {"mv", "millivolt", "millivolts"}},
    unit_entry{unit::ampere, ucat::current, "A", {}, {}, {}, {"a", "amp", "amps"}},
    unit_entry{unit::milliampere, ucat::current, "mA", {}, {}, {}, {"ma", "milliamp", "milliamps"}},
    unit_entry{unit::kilowatt, ucat::power, "kW", {}, {}, {}, {"kw", "kilowatt", "kilowatts"}},
    unit_entry{unit::watt, ucat::power, "W", {}, {}, {}, {"w", "watt", "watts"}},
    unit_entry{unit::milliwatt, ucat::power, "mW", {}, {}, {}, {"mw", "milliwatt", "milliwatts"}},
    unit_entry{unit::lux, ucat::light_intensity, "lx", {}, {}, {}, {"lx", "lux"}},
    unit_entry{unit::microwatt_per_square_centimetre, ucat::light_intensity, "μW/cm²", "uW/cm^2", {}, {},
               {"μw/cm²", "uw/cm^2", "uw/cm2"}},
    unit_entry{unit::metre_per_second, ucat::unknown, "m/sec", {}, {}, {}, {"m/sec", "meter/sec", "meters/sec"}},
    unit_entry{unit::millihertz, ucat::frequency, "mHz", {}, {}, {},
               {"mHz", "mhz", "mHZ", "mhZ", "millihz", "MILLIHZ"}},
    unit_entry{unit::hertz, ucat::frequency, "Hz", {}, {}, {}, {"Hz", "hz", "HZ", "hZ", "hertz", "HERTZ"}},
    unit_entry{unit::kilohertz, ucat::frequency, "kHz", {}, {}, {},
               {"kHz", "khz", "KHZ", "kHZ", "Khz", "kilohertz", "KILOHERTZ"}},
    unit_entry{unit::megahertz, ucat::frequency, "MHz", {}, {}, {}, {"MHz", "MHZ", "Mhz", "megahertz", "MEGAHERTZ"}},
    unit_entry{unit::rpm, ucat::frequency, "rpm", {}, {}, {}, {"Rpm", "rpm", "RPM", "rPM", "RpM"}},
    unit_entry{unit::metre, ucat::length, "m", {}, {}, {}, {"m", "meter", "meters"}},
    unit_entry{unit::decimetre, ucat::length, "dm", {}, {}, {}, {"dm", "decimeter", "decimeters"}},
    unit_entry{unit::centimetre, ucat::length, "cm", {}, {}, {}, {"cm", "centimeter", "centimeters"}},
    unit_entry{unit::millimetre, ucat::length, "mm", {}, {}, {}, {"mm", "millimeter", "millimeters"}},
    unit_entry{unit::micrometre, ucat::length, "μm", "um", {}, {}, {"μm", "um", "micrometer", "micrometers"}},
    unit_entry{unit::mil, ucat::length, "mil", {}, {}, {}, {"mil"}},
    unit_entry{unit::inch, ucat::length, "in", {}, {}, {}, {"in", "inch", "inches"}},
    unit_entry{unit::foot, ucat::length, "ft", {}, {}, {}, {"ft", "feet", "foot"}},
    unit_entry{unit::yard, ucat::length, "yd", {}, {}, {}, {"yd", "yard", "yards"}},
    unit_entry{unit::arbitrary, ucat::unknown, "arb.unit", {}, {}, {}, {"arb.unit", "arbitrary"}},
    unit_entry{unit::hex_color, ucat::unknown, {}, {}, {}, {}, {"hexcolor", "hex"}},
};

// The order in which parse_unit tries the categories' names; the first match decides.
inline constexpr std::array<unit_category, 10> parse_order{
    ucat::frequency, ucat::temperature,   ucat::pressure,        ucat::voltage,         ucat::current,
    ucat::power,     ucat::length,        ucat::concentration,   ucat::light_intensity, ucat::relative_humidity,
};

// Names of "keep the sensor's default", accepted in every category.
inline constexpr std::array<std::string_view, 2> sensor_default_names{"sensor_default", "default"};

// Category names, indexed by category code.
inline constexpr std::array<std::string_view, 11> category_names{
    "unknown", "temperature", "pressure",      "frequency",         "voltage",         "current",
    "power",   "length",      "concentration", "relative_humidity", "light_intensity",
};

// The fixed unit of each category, indexed by category code minus one.
inline constexpr std::array<unit, 10> category_units{
    unit::celsius, unit::kilopascal, unit::megahertz,     unit::volt,              unit::ampere,
    unit::watt,    unit::millimetre, unit::sensor_default, unit::relative_humidity, unit::sensor_default,
};

}  // namespace morvex::protocol
