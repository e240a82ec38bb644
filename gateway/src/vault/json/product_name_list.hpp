#pragma once

// The fixed list of product names that the product definition catalogue gathers, in the order
// in which their definitions are built.

#include <span>
#include <string_view>

namespace morvex::gateway::vault::definitions {

std::span<const std::string_view> product_name_list();

}  // namespace morvex::gateway::vault::definitions
