/*
 * Holds a list of two USB vendor ids and an interface name string.
 */
#include "morvex/protocol/definitions/constants/usb.hpp"

namespace morvex::protocol::usb {

const std::vector<std::uint16_t> vendor_ids = {0x289B, 0x1781};
const std::string usbvesko_interface = "usbvesko";

}  // namespace morvex::protocol::usb
