#pragma once

// The first message every WebSocket client receives: the configuration, the service's name and
// version, and what this interface offers.

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::ws::utils {

// {"config", "features", "info", "type": "server_info"}, each part copied as given.
nlohmann::json server_info(const nlohmann::json& config, const nlohmann::json& info, const nlohmann::json& features);
// Whether "/config", "/features" and "/info" are objects and "/type" is "server_info";
// warnings unless quiet.
bool server_info_is_valid(const nlohmann::json& message, bool quiet);

// A copy of the configuration in which every member named "password", at any depth, reads "****".
nlohmann::json masked_configuration(const nlohmann::json& config);

}  // namespace morvex::gateway::ws::utils
