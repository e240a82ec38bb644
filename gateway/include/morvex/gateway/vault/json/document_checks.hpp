#pragma once

// Shape checks of device and product documents, and walks over the "/devices" or "/products"
// object of a devices reply. Each returns whether the value passes, changes nothing and logs
// one warning for the first fault it finds (is_product_valid logs nothing).

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::vault {

// A device document of the USB and serial-port family: a USB or a VCP connection, or both.
bool is_usb_device_valid(const nlohmann::json& device);
// A device document of a device attached to a lumivane hub.
bool is_lumivane_device_valid(const nlohmann::json& device);
bool is_product_valid(const nlohmann::json& product);

bool is_usb_devices_valid(const nlohmann::json& container);
bool is_lumivane_devices_valid(const nlohmann::json& container);
bool is_products_valid(const nlohmann::json& container);
// Every channel of every product with the exhaustive channel details.
bool is_exhaustive_products_valid(const nlohmann::json& container);

}  // namespace morvex::gateway::vault
