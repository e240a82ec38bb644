#pragma once

// How many bound devices of each model a family holds; a family keeps the product documents
// of a model while its count is above zero.

#include <cstddef>
#include <string>

#include "vault/family.hpp"

namespace morvex::gateway::vault {

// Counts one more device of the model; returns the count before.
std::size_t count_model(const family_stores& stores, const std::string& model);
// Counts one device of the model less; at zero the model's products are erased (by key).
void release_model(const family_stores& stores, const std::string& model);

}  // namespace morvex::gateway::vault
