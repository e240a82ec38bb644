#pragma once

// Finding the sensors: the list of attached devices of the product line's vendors, and the
// identity of one device (bus, address, port path, ids, strings, firmware version).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

struct libusb_device;
struct libusb_device_handle;

namespace morvex::protocol::usb {

class context;
class device_handle;

struct device_list {
    std::shared_ptr<libusb_device*> devices;  // released with libusb_free_device_list(.., 1)
    std::int64_t count = 0;                   // or the negative libusb error code
};

using device_details_callback = std::function<void(
    std::uint8_t bus, std::uint8_t address, std::uint8_t port, const std::vector<std::uint8_t>& port_numbers,
    std::uint16_t vendor_id, std::uint16_t product_id, const std::string& manufacturer, const std::string& product,
    std::uint8_t firmware_major, std::uint8_t firmware_minor, const std::string& serial_number,
    std::shared_ptr<device_handle> handle)>;

inline constexpr std::uint16_t string_language_id = 0x0409;
inline constexpr std::size_t string_descriptor_capacity = 255;
inline constexpr unsigned string_descriptor_timeout_ms = 1000;
inline constexpr std::size_t max_port_numbers = 7;

device_list create_device_list(const std::shared_ptr<context>& ctx);

// New closed handles of the devices worth examining, in libusb's list order. An empty
// accepted_vendor_ids admits every vendor of the product line.
std::vector<std::shared_ptr<device_handle>> get_devices(const std::shared_ptr<context>& ctx,
                                                        const std::vector<std::uint16_t>& accepted_vendor_ids);

// Examines one device. True when the callback was called (synchronously) or the serial number is
// in skip_serials; false on every refusal or failure. The device is closed again on return.
bool device_details(const std::shared_ptr<device_handle>& handle, const std::unordered_set<std::string>& skip_serials,
                    const device_details_callback& callback,
                    unsigned timeout_ms = string_descriptor_timeout_ms);

// Reads one string descriptor in US English from an open device. False, with text untouched,
// when it cannot be read or decoded. Each read waits at most timeout_ms.
bool read_string_descriptor(libusb_device_handle* handle, std::uint8_t index, std::string& text,
                            unsigned timeout_ms = string_descriptor_timeout_ms);

// bcdDevice as firmware major (high byte) and minor (low byte read as two decimal digits).
std::uint8_t firmware_major(std::uint16_t bcd_device);
std::uint8_t firmware_minor(std::uint16_t bcd_device);

}  // namespace morvex::protocol::usb
