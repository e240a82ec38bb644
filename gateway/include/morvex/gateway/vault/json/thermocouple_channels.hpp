#pragma once

// The two channels every thermocouple product carries: the cold junction and the thermocouple
// of the product's type.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::vault {

// A channel set with the fixed "thermocouple_cold_junction" entry and one thermocouple entry
// under key, described by description.
nlohmann::json thermocouple_channels_definition(const std::string& key, const std::string& description);

}  // namespace morvex::gateway::vault
