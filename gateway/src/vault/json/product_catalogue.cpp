/*
 * Hands out a copy of the product definitions through built_once_copy, given product_definitions
 * as its template argument.
 */
#include "morvex/gateway/vault/json/product_catalogue.hpp"

#include "morvex/gateway/vault/json/product_definitions.hpp"
#include "vault/json/built_once.hpp"

namespace morvex::gateway::vault {

nlohmann::json product_catalogue() { return definitions::built_once_copy<&product_definitions>(); }

}  // namespace morvex::gateway::vault
