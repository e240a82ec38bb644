/*
 * Holds a referenced libusb device and opens it with a count: nested open calls share one libusb
 * handle, and the last matching close releases it. delayed_close queues closes that
 * process_delayed_close performs later.
 */
#include "morvex/protocol/usb/device_handle.hpp"

#include <libusb.h>

#include "morvex/common/log/log.hpp"

namespace morvex::protocol::usb {

device_handle::device_handle(libusb_device* device) : usb_device_(device) {
    if (usb_device_ != nullptr) {
        libusb_ref_device(usb_device_);
    }
}

device_handle::~device_handle() {
    // Closes the handle no matter how many opens are still outstanding.
    if (open_count_ > 0 && usb_handle_ != nullptr) {
        libusb_close(usb_handle_);
    }
    if (usb_device_ != nullptr) {
        libusb_unref_device(usb_device_);
    }
}

std::uint8_t device_handle::bus_number() const {
    return usb_device_ != nullptr ? libusb_get_bus_number(usb_device_) : 0;
}

std::uint8_t device_handle::address() const {
    return usb_device_ != nullptr ? libusb_get_device_address(usb_device_) : 0;
}

bool device_handle::open() {
    if (usb_device_ == nullptr) {
        return false;
    }
    if (open_count_ > 0) {
        ++open_count_;
        return true;
    }
    const int result = libusb_open(usb_device_, &usb_handle_);
    if (result < 0) {
        usb_handle_ = nullptr;
        MORVEX_LOG(warning, "failed to open device handle for bus({}) address({}) with error_name({})", bus_number(),
                   address(), libusb_error_name(result));
        return false;
    }
    open_count_ = 1;
    return true;
}

void device_handle::close() {
    if (open_count_ == 0) {
        return;
    }
    // Only the last outstanding close releases the libusb handle.
    if (open_count_ == 1) {
        libusb_close(usb_handle_);
        usb_handle_ = nullptr;
    }
    --open_count_;
}

void device_handle::delayed_close() { ++pending_closes_; }

void device_handle::process_delayed_close() {
    // Performs each queued close in turn, then zeroes the count.
    for (std::uint64_t i = 0; i < pending_closes_; ++i) {
        close();
    }
    pending_closes_ = 0;
}

}  // namespace morvex::protocol::usb
