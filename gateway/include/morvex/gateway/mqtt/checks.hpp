#pragma once

// The checks of the clients file and of the HTTP add and removal requests. Each logs only the
// first failure it meets, at warning, and changes nothing.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/mqtt/client_settings.hpp"

namespace morvex::gateway::mqtt::utils {

// A client name is the first level of every topic it publishes: refused when empty, longer than
// 64 bytes, or holding "/", "+", "#", a control character or invalid UTF-8. reason says why.
bool is_client_name_valid(const std::string& name, std::string& reason);

// A removal request: "/mqtt/clients" a non-empty array of valid names.
bool is_client_names_valid(const nlohmann::json& document);

// The strict check of the file at start: every field present with its type, and every rule.
bool is_client_config_valid(const nlohmann::json& document);

// The check of the file at init and of an add request: fields that are present have their
// type, and the rules hold once the defaults fill the missing ones.
bool is_client_config_valid_with_defaults(const nlohmann::json& document, const client_defaults& defaults);

}  // namespace morvex::gateway::mqtt::utils
