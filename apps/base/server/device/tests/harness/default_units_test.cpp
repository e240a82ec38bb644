/*
 * Checks parse_default_units, which turns the ten unit names of a config into protocol units in
 * the order temperature, pressure, frequency, voltage, current, power, length, concentration,
 * relative humidity and light intensity. Each name is matched only within its own category. A name
 * the category does not know gives unit::invalid rather than an error. Matching accepts aliases
 * such as F, kw and feet, and case can decide the result: mhz gives millihertz while MHz gives
 * megahertz.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config/config.hpp"
#include "harness/default_units.hpp"

namespace {

using morvex::protocol::unit;
using morvex::server::device::config;
using morvex::server::device::parse_default_units;

TEST(default_units, defaults_parse_in_category_order) {
    // The shipped frequency name mhz reads as millihertz, not megahertz.
    const auto units = parse_default_units(config{});
    const morvex::server::device::default_units expected{
        unit::celsius, unit::kilopascal,     unit::millihertz,     unit::volt,              unit::ampere,
        unit::watt,    unit::sensor_default, unit::sensor_default, unit::relative_humidity, unit::sensor_default,
    };
    EXPECT_EQ(units, expected);
}

TEST(default_units, each_name_is_read_within_its_own_category) {
    struct unit_case {
        std::function<void(config&)> change;
        std::size_t index;
        unit expected;
    };
    // Each case changes one name; index is that name's slot in the result and expected is the unit
    // that slot must hold.
    const unit_case cases[] = {
        {[](config& c) { c.default_temperature_unit = "F"; }, 0, unit::fahrenheit},
        {[](config& c) { c.default_pressure_unit = "HPA"; }, 1, unit::hectopascal},
        {[](config& c) { c.default_frequency_unit = "MHz"; }, 2, unit::megahertz},
        {[](config& c) { c.default_frequency_unit = "Hertz"; }, 2, unit::invalid},
        {[](config& c) { c.default_voltage_unit = "mV"; }, 3, unit::millivolt},
        {[](config& c) { c.default_current_unit = "milliamps"; }, 4, unit::milliampere},
        {[](config& c) { c.default_power_unit = "kw"; }, 5, unit::kilowatt},
        {[](config& c) { c.default_length_unit = "feet"; }, 6, unit::foot},
        {[](config& c) { c.default_concentration_unit = "%"; }, 7, unit::percent},
        {[](config& c) { c.default_relative_humidity_unit = "%"; }, 8, unit::relative_humidity},
        {[](config& c) { c.default_light_intensity_unit = "lux"; }, 9, unit::lux},
        // A name of another category, a misspelt name and an empty name are not refused here.
        {[](config& c) { c.default_temperature_unit = "kpa"; }, 0, unit::invalid},
        {[](config& c) { c.default_pressure_unit = "kilopascals"; }, 1, unit::invalid},
        {[](config& c) { c.default_length_unit = ""; }, 6, unit::invalid},
        {[](config& c) { c.default_temperature_unit = "Default"; }, 0, unit::sensor_default},
    };
    // Every other slot must still equal the defaults, so a name leaking into another category
    // would show up.
    for (const auto& c : cases) {
        config record;
        c.change(record);
        const auto units = parse_default_units(record);
        const auto defaults = parse_default_units(config{});
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i], i == c.index ? c.expected : defaults[i]) << c.index << " " << i;
        }
    }
}

}  // namespace
