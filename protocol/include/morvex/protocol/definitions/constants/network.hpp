#pragma once

// Words with which the networked hub and the devices behind it are named, and the hub's own
// product name and part number.

#include <string>

namespace morvex::veskonet {

extern const std::string lumivane_interface;
extern const std::string veskonet_interface;
extern const std::string lumivane_product_name;
extern const std::string lumivane_sku;

}  // namespace morvex::veskonet
