#pragma once

// A device that detection has examined: what it read of it, and the handle in the service's USB
// context through which its client will reach it.

#include <memory>
#include <string>

#include "morvex/device/usb/client.hpp"

namespace morvex::device::usb {

struct detected_device {
    usb_information info;
    std::string serial_number;
    std::shared_ptr<protocol::usb::device_handle> handle;
};

}  // namespace morvex::device::usb
