/*
 * Defines four namespace-scope string constants: two interface names, a product name and a SKU.
 */
#include "morvex/protocol/definitions/constants/network.hpp"

namespace morvex::veskonet {

const std::string lumivane_interface = "lumivane";
const std::string veskonet_interface = "veskonet";
const std::string lumivane_product_name = "LUMIVANE";
const std::string lumivane_sku = "470210";

}  // namespace morvex::veskonet
