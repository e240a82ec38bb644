#pragma once

// Altitudes worked out again for the sea-level pressure a client asks for. The stored
// altitudes were computed with the configured pressure; only the caller's copies change.

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/http/server/context.hpp"

namespace morvex::gateway::vault {
class manager;
}

namespace morvex::gateway::http::routes {

inline constexpr double standard_sea_level_pressure = 101325.0;

// "/service/units/default/sea_level_pressure" of the vault's configuration; 101325 when missing.
double default_sea_level_pressure(const std::shared_ptr<vault::manager>& vault);
double configured_sea_level_pressure(const nlohmann::json& configuration);

// A value object ("magnitude" number, "unit" text of the length category) recomputed in metres;
// anything else, and a value that cannot be recomputed, stays as it is.
void adjust_value_for_sea_level_pressure(nlohmann::json& value, double configured, double requested);
// Every member of a measurement entry's "values".
void adjust_values_for_sea_level_pressure(nlohmann::json& entry, double configured, double requested);
// Every channel "value" of every device document of a devices object.
void adjust_channels_for_sea_level_pressure(nlohmann::json& devices, double configured, double requested);

// Whether two pressures count as the same: neither NaN, and within 1.0 when both are finite or
// exactly equal when one is infinite.
bool same_sea_level_pressure(double configured, double requested);

// The rule of the "sea_level_pressure" parameter: false when it is absent or empty, or when it
// names (within 1.0) the configured pressure; otherwise true with both pressures set. Text that
// is no number is logged and read as 101325.
bool sea_level_pressure_requested(const std::shared_ptr<server::context>& ctx,
                                  const std::shared_ptr<vault::manager>& vault, double& configured,
                                  double& requested);

}  // namespace morvex::gateway::http::routes
