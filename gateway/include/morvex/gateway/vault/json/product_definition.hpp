#pragma once

// Product definition documents: for one product name, a fixed description of the product's
// channels (key, description, label, kind of quantity, unit, computed or measured) and of its
// identity (interfaces, name, catalogue number, vendor) with its model text.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::vault {

// True when name is a known product name (exact, case-sensitive match of the whole string):
// out is replaced by that product's document. False otherwise, with out left as it was.
// Stateless: calls on different values may run at the same time.
bool product_definition(const std::string& name, nlohmann::json& out);

}  // namespace morvex::gateway::vault
