/*
 * Rewrites altitude values in device JSON for a client's sea-level pressure.
 * adjust_value_for_sea_level_pressure handles one {magnitude, unit} value. The entry walker
 * applies it to a measurement's "values", and the channel walker applies it to each device
 * channel's "value". same_sea_level_pressure decides whether a requested pressure differs enough
 * from the configured one to need any of this, and configured_sea_level_pressure reads the
 * configured pressure.
 */
#include "morvex/gateway/http/routes/sea_level_pressure.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/protocol/definitions/quantity.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "morvex/protocol/virtual/calculators.hpp"

namespace morvex::gateway::http::routes {

double configured_sea_level_pressure(const nlohmann::json& configuration) {
    // Falls back to standard_sea_level_pressure when the configuration gives no value at that
    // pointer.
    return common::json::get_number<double>(configuration, "/service/units/default/sea_level_pressure",
                                            standard_sea_level_pressure);
}

void adjust_value_for_sea_level_pressure(nlohmann::json& value, double configured, double requested) {
    // Values without a numeric magnitude or a string unit are left unchanged.
    if (!common::json::is_number(value, {"/magnitude"}, false) || !common::json::is_string(value, {"/unit"}, false)) {
        return;
    }
    // Only values whose unit parses as a length are treated as altitudes; every other unit passes
    // through unchanged.
    const auto unit = protocol::parse_unit(protocol::unit_category::length, value["unit"].get<std::string>());
    if (protocol::get_category(unit) != protocol::unit_category::length) {
        return;
    }
    // The magnitude is narrowed to float for the protocol quantity, so the value written back has
    // float precision.
    const auto altitude = protocol::make_float_quantity(unit, static_cast<float>(value["magnitude"].get<double>()));
    // The adjustment leaves anything but a float length when it fails.
    protocol::quantity adjusted = protocol::make_no_data_quantity();
    protocol::adjust_altitude(adjusted, altitude, configured, requested);
    if (adjusted.type != protocol::value_type::float32 ||
        protocol::get_category(adjusted.unit) != protocol::unit_category::length) {
        return;
    }
    // The unit is written back from the result as well as the magnitude, so the JSON matches
    // whatever length unit the adjustment produced.
    value["magnitude"] = static_cast<double>(adjusted.float_value());
    value["unit"] = protocol::unit_to_json(adjusted.unit);
}

void adjust_values_for_sea_level_pressure(nlohmann::json& entry, double configured, double requested) {
    // Anything without an object "values" member is skipped, so non-measurement entries pass
    // through.
    if (!entry.is_object() || !entry.contains("values") || !entry["values"].is_object()) {
        return;
    }
    for (auto& [key, value] : entry["values"].items()) {
        adjust_value_for_sea_level_pressure(value, configured, requested);
    }
}

void adjust_channels_for_sea_level_pressure(nlohmann::json& devices, double configured, double requested) {
    if (!devices.is_object()) {
        return;
    }
    for (auto& [serial, device] : devices.items()) {
        // Devices or channels of another shape are skipped rather than refused, and the rest of
        // the store is still adjusted.
        if (!device.is_object() || !device.contains("channels") || !device["channels"].is_object()) {
            continue;
        }
        for (auto& [key, channel] : device["channels"].items()) {
            if (channel.is_object() && channel.contains("value") && channel["value"].is_object()) {
                adjust_value_for_sea_level_pressure(channel["value"], configured, requested);
            }
        }
    }
}

bool same_sea_level_pressure(double configured, double requested) {
    // A NaN is never the same as anything, so a NaN request always counts as different.
    if (std::isnan(configured) || std::isnan(requested)) {
        return false;
    }
    if (std::isfinite(configured) && std::isfinite(requested)) {
        // Example: configured 1013.25 and requested 1013.9 differ by 0.65, which is within 1.0, so
        // no adjustment is made.
        return std::fabs(configured - requested) <= 1.0;
    }
    // An infinity matches only an equal infinity.
    return configured == requested;
}

}  // namespace morvex::gateway::http::routes
