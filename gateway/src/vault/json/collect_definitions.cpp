/*
 * Builds the catalogue document, adding only names whose builder returned true.
 */
#include "vault/json/collect_definitions.hpp"

namespace morvex::gateway::vault::definitions {

nlohmann::json collect_definitions(std::span<const std::string_view> names, const definition_builder& build) {
    nlohmann::json products = nlohmann::json::object();
    for (const auto name : names) {
        std::string key(name);
        nlohmann::json document;
        // A fresh document per name; the key copy moves into the map only on success.
        if (build(key, document)) {
            products[std::move(key)] = std::move(document);
        }
    }
    return {{"products", std::move(products)}};
}

}  // namespace morvex::gateway::vault::definitions
