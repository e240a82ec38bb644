#pragma once

// The product definition catalogue: {"products": {name: definition document}} for every name
// of the built-in product name list that the product definition builder knows.

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::vault {

// Builds a new catalogue on every call; exceptions of the builder pass through unchanged.
nlohmann::json product_definitions();

}  // namespace morvex::gateway::vault
