/*
 * Turns the ten configured unit names into unit codes, one per category, reading the record's
 * fields through a fixed list of pointers.
 */
#include "harness/default_units.hpp"

#include "morvex/protocol/unit/unit.hpp"

namespace morvex::server::device {

default_units parse_default_units(const config& record) {
    const std::array<const std::string*, 10> names{
        &record.default_temperature_unit,       &record.default_pressure_unit, &record.default_frequency_unit,
        &record.default_voltage_unit,           &record.default_current_unit,  &record.default_power_unit,
        &record.default_length_unit,            &record.default_concentration_unit,
        &record.default_relative_humidity_unit, &record.default_light_intensity_unit,
    };
    default_units units{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Index i gives category i + 1, so the list's order must match the categories: index 0,
        // temperature, is category 1.
        units[i] = protocol::parse_unit(static_cast<protocol::unit_category>(i + 1), *names[i]);
    }
    return units;
}

}  // namespace morvex::server::device
