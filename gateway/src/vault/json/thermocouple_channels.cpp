/*
 * Builds a thermocouple product's channels: a fixed cold-junction row plus one row under the
 * caller's key and description, both measured temperatures in degrees Celsius. A key equal to
 * thermocouple_cold_junction replaces the first row.
 */
#include "morvex/gateway/vault/json/thermocouple_channels.hpp"

#include <nlohmann/json.hpp>

#include "vault/json/definition_document.hpp"

namespace morvex::gateway::vault {

nlohmann::json thermocouple_channels_definition(const std::string& key, const std::string& description) {
    nlohmann::json channels = nlohmann::json::object();
    channels["thermocouple_cold_junction"] = definitions::channel_entry(
        "thermocouple_cold_junction", "Thermocouple cold junction", "Temperature", "\u00B0C", false);
    channels[key] = definitions::channel_entry(key, description, "Temperature", "\u00B0C", false);
    return channels;
}

}  // namespace morvex::gateway::vault
