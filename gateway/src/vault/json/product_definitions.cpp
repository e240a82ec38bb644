/*
 * Builds the product catalogue by running product_definition over every name in product_name_list
 * through collect_definitions.
 */
#include "morvex/gateway/vault/json/product_definitions.hpp"

#include "morvex/gateway/vault/json/product_definition.hpp"
#include "vault/json/collect_definitions.hpp"
#include "vault/json/product_name_list.hpp"

namespace morvex::gateway::vault {

nlohmann::json product_definitions() {
    return definitions::collect_definitions(definitions::product_name_list(), product_definition);
}

}  // namespace morvex::gateway::vault
