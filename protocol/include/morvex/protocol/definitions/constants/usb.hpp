#pragma once

// USB vendor ids of the product line and the interface tag of USB sensors.

#include <cstdint>
#include <string>
#include <vector>

namespace morvex::protocol::usb {

extern const std::vector<std::uint16_t> vendor_ids;
extern const std::string usbvesko_interface;

}  // namespace morvex::protocol::usb
