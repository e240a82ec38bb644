#pragma once

// One USB device for as long as anybody uses it: a libusb reference on the device, and an open
// handle counted across nested users, whose closes may be put off until after event handling.

#include <cstdint>

struct libusb_device;
struct libusb_device_handle;

namespace morvex::protocol::usb {

class device_handle {
public:
    // Takes a libusb reference on the device (none for a null device).
    explicit device_handle(libusb_device* device);
    ~device_handle();
    device_handle(const device_handle&) = delete;
    device_handle& operator=(const device_handle&) = delete;

    // Opens the device on the first call; later calls only count. False when it cannot be opened.
    bool open();
    // Gives back one open; the last one closes the device.
    void close();
    // Asks for one close later, by process_delayed_close; safe inside a transfer completion.
    void delayed_close();
    void process_delayed_close();

    libusb_device* usb_device() const { return usb_device_; }
    libusb_device_handle* usb_handle() const { return usb_handle_; }
    std::uint64_t open_count() const { return open_count_; }
    std::uint64_t pending_closes() const { return pending_closes_; }
    // Bus number and address of the device; 0 without a device.
    std::uint8_t bus_number() const;
    std::uint8_t address() const;

private:
    libusb_device* usb_device_;
    libusb_device_handle* usb_handle_ = nullptr;
    std::uint64_t open_count_ = 0;
    std::uint64_t pending_closes_ = 0;
};

}  // namespace morvex::protocol::usb
