#pragma once

// Gathers the definition documents of a list of names into one catalogue document, with the
// per-name builder passed in.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvex::gateway::vault::definitions {

using definition_builder = std::function<bool(const std::string& name, nlohmann::json& out)>;

// {"products": {name: document}} for each name, in list order, for which build returned true;
// each call of build gets a fresh null value. Exceptions of build pass through.
nlohmann::json collect_definitions(std::span<const std::string_view> names, const definition_builder& build);

}  // namespace morvex::gateway::vault::definitions
