#pragma once

// The product families with one shared channel set each (every family but the thermocouples),
// in the order in which names are matched.

#include <span>

#include "vault/json/definition_rows.hpp"

namespace morvex::gateway::vault::definitions {

std::span<const family_row> product_families();

}  // namespace morvex::gateway::vault::definitions
