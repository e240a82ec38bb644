/*
 * Lists attached USB devices and reads their identity for the client layer. get_devices filters
 * the libusb device list by accepted vendor, supported vendor and product, and wraps each
 * remaining device in a device_handle. device_details opens one handle, reads its serial,
 * manufacturer and product string descriptors, checks the serial against the serial rules and
 * passes everything to the callback. A shared_ptr deleter frees the libusb device list, and
 * device_details closes its handle on every path after a successful open.
 */
#include "morvex/protocol/usb/enumeration.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include <libusb.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/string/strings.hpp"
#include "morvex/common/utils/enter_leave_guard.hpp"
#include "morvex/protocol/definitions/constants/usb.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/device_handle.hpp"
#include "morvex/protocol/usb/identification.hpp"
#include "morvex/protocol/utils/serial_rules.hpp"

namespace morvex::protocol::usb {

namespace {

// Device to host, standard request, recipient device.
constexpr std::uint8_t standard_device_in = 0x80;

bool is_supported_vendor(std::uint16_t vendor_id) {
    return std::find(vendor_ids.begin(), vendor_ids.end(), vendor_id) != vendor_ids.end();
}

// Decodes UTF-16LE, or nothing when the bytes are not valid UTF-16 (an odd count, a broken pair).
std::optional<std::string> decode_utf16le(std::span<const std::uint8_t> bytes) {
    // An odd count cannot hold whole UTF-16 units; 5 bytes, for example, is refused.
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    auto text = common::utf16le_to_utf8(bytes);
    // An empty result from non-empty input is taken as a failed conversion; empty input gives an
    // empty string.
    if (text.empty() && !bytes.empty()) {
        return std::nullopt;
    }
    return text;
}

// Leaves the guard on every path out of device_details.
struct leave_on_exit {
    common::enter_leave_guard& guard;
    ~leave_on_exit() { guard.leave(); }
};

}  // namespace

// The high byte of bcdDevice is the major number: 0x0213 gives 2.
std::uint8_t firmware_major(std::uint16_t bcd_device) { return static_cast<std::uint8_t>(bcd_device >> 8); }

std::uint8_t firmware_minor(std::uint16_t bcd_device) {
    const auto low = static_cast<std::uint8_t>(bcd_device & 0xFF);
    // The low byte holds two BCD digits, read as a decimal: 0x0213 gives 13 and 0x0245 gives 45.
    return static_cast<std::uint8_t>(10 * (low >> 4) + (low & 0x0F));
}

device_list create_device_list(const std::shared_ptr<context>& ctx) {
    device_list list;
    // With no context or no libusb context the list comes back untouched.
    if (!ctx || !ctx->usable("USB device enumeration")) {
        return list;
    }
    libusb_device** raw = nullptr;
    const auto count = libusb_get_device_list(ctx->usb_context(), &raw);
    if (count < 0) {
        MORVEX_LOG(warning, "failed to get USB device list with error_name({})",
                   libusb_error_name(static_cast<int>(count)));
        // A negative count keeps the libusb error code, and get_devices treats it as no devices.
        list.count = count;
        return list;
    }
    list.devices = std::shared_ptr<libusb_device*>(raw, [](libusb_device** d) {
        if (d != nullptr) {
            // The argument 1 also unreferences each device; device_handle takes its own reference,
            // so handles outlive the list.
            libusb_free_device_list(d, 1);
        }
    });
    list.count = count;
    return list;
}

std::vector<std::shared_ptr<device_handle>> get_devices(const std::shared_ptr<context>& ctx,
                                                        const std::vector<std::uint16_t>& accepted_vendor_ids) {
    // An empty accepted list admits every vendor, though the supported-vendor check still applies.
    const std::unordered_set<std::uint16_t> accepted(accepted_vendor_ids.begin(), accepted_vendor_ids.end());
    const auto list = create_device_list(ctx);
    if (list.count < 1) {
        MORVEX_LOG(debug, "no USB device found");
        return {};
    }
    std::vector<std::shared_ptr<device_handle>> handles;
    // Reserves room for the whole list; filtering may keep fewer.
    handles.reserve(static_cast<std::size_t>(list.count));
    for (std::int64_t i = 0; i < list.count; ++i) {
        libusb_device* device = list.devices.get()[i];
        libusb_device_descriptor descriptor{};
        if (const int r = libusb_get_device_descriptor(device, &descriptor); r < 0) {
            MORVEX_LOG(warning, "failed to get device descriptor with error_name({}) for device index({})",
                       libusb_error_name(r), i);
            continue;
        }
        if (!accepted.empty() && !accepted.contains(descriptor.idVendor)) {
            continue;
        }
        if (!is_supported_vendor(descriptor.idVendor)) {
            MORVEX_LOG(info, "VID({}) not supported: skipping...", descriptor.idVendor);
            continue;
        }
        if (is_lumivane_product_id(descriptor.idProduct)) {
            MORVEX_LOG(debug, "Lumivane PID({}) is not supported on USB: skipping...", descriptor.idProduct);
            continue;
        }
        if (is_foreign_device(descriptor.idVendor, descriptor.idProduct)) {
            MORVEX_LOG(debug, "VID({}) with PID({}) is not a sensor of ours: skipping...", descriptor.idVendor,
                       descriptor.idProduct);
            continue;
        }
        handles.push_back(std::make_shared<device_handle>(device));
    }
    return handles;
}

bool read_string_descriptor(libusb_device_handle* handle, std::uint8_t index, std::string& text, unsigned timeout_ms) {
    std::array<std::uint8_t, string_descriptor_capacity> buffer{};
    const int received = libusb_control_transfer(
        handle, standard_device_in, LIBUSB_REQUEST_GET_DESCRIPTOR,
        static_cast<std::uint16_t>((LIBUSB_DT_STRING << 8) | index), string_language_id, buffer.data(),
        static_cast<std::uint16_t>(buffer.size()), timeout_ms);
    if (received < 0) {
        MORVEX_LOG(warning, "Error getting string descriptor: {}", libusb_error_name(received));
        return false;
    }
    // Byte 0 is the declared length and byte 1 the type, so fewer than 2 bytes cannot be parsed.
    if (received < 2) {
        MORVEX_LOG(warning, "Invalid string descriptor length({}) it must be greather than ({})", received, 2);
        return false;
    }
    if (buffer[1] != LIBUSB_DT_STRING) {
        MORVEX_LOG(warning, "Invalid string descriptor type({}) expected LIBUSB_DT_STRING({})", buffer[1],
                   static_cast<int>(LIBUSB_DT_STRING));
        return false;
    }
    const std::size_t length = buffer[0];
    const auto have = static_cast<std::size_t>(received);
    if (length > have) {
        MORVEX_LOG(warning, "Only able to read {} bytes from a length if {}: resulting string will be truncated", have,
                   length);
    }
    // Uses the smaller of the declared and received lengths: 20 declared with 12 received decodes
    // bytes 2 to 11, which is 10 bytes.
    const std::size_t used = std::min(length, have);
    if (used < 2) {
        MORVEX_LOG(warning, "Invalid string descriptor length({}) it must be greather than ({})", used, 2);
        return false;
    }
    // Skips the two header bytes.
    const auto decoded = decode_utf16le(std::span<const std::uint8_t>(buffer.data() + 2, used - 2));
    if (!decoded) {
        MORVEX_LOG(warning, "string descriptor({}) of {} bytes is not valid UTF-16LE", index, used);
        return false;
    }
    // text is written only on success; every failure leaves it unchanged.
    text = *decoded;
    return true;
}

bool device_details(const std::shared_ptr<device_handle>& handle, const std::unordered_set<std::string>& skip_serials,
                    const device_details_callback& callback, unsigned timeout_ms) {
    if (!handle || handle->usb_device() == nullptr) {
        return false;
    }
    libusb_device* device = handle->usb_device();
    libusb_device_descriptor descriptor{};
    if (const int r = libusb_get_device_descriptor(device, &descriptor); r < 0) {
        MORVEX_LOG(warning, "failed to get device descriptor with error_name({})", libusb_error_name(r));
        return false;
    }
    // If open fails, the guard is not entered and no close runs.
    common::enter_leave_guard guard([handle] { return handle->open(); }, [handle] { handle->close(); });
    if (!guard.enter()) {
        return false;
    }
    leave_on_exit leave{guard};

    std::string serial;
    if (!read_string_descriptor(handle->usb_handle(), descriptor.iSerialNumber, serial, timeout_ms)) {
        return false;
    }
    if (skip_serials.contains(serial)) {
        // A skipped serial counts as success: the callback is not called and the other descriptors
        // are not read.
        return true;
    }
    const auto vendor_id = descriptor.idVendor;
    const auto product_id = descriptor.idProduct;
    // An over-long serial is refused here, before the serial rules would log it whole.
    if (serial.size() > max_serial_length || !is_known_serial(serial)) {
        MORVEX_LOG(info, "invalid device serial found with serial number({}) for vendor_id({}) and product_id({})",
                   common::loggable_text(serial), vendor_id, product_id);
        return false;
    }
    // The dev and prod checks below only log; neither refuses the device.
    if (is_invalid_serial(serial)) {
        MORVEX_LOG(trace,
                   "skipping device with non programmed serial number({}) for vendor_id({}) and product_id({})",
                   serial, vendor_id, product_id);
        return false;
    }
    if (is_dev_serial(serial)) {
        MORVEX_LOG(trace, "dev device found with serial number({}) for vendor_id({}) and product_id({})", serial,
                   vendor_id, product_id);
    }
    if (is_prod_serial(serial)) {
        MORVEX_LOG(trace, "prod device found with serial number({}) for vendor_id({}) and product_id({})", serial,
                   vendor_id, product_id);
    }
    const auto bus = libusb_get_bus_number(device);
    const auto address = libusb_get_device_address(device);
    const auto port = libusb_get_port_number(device);
    std::array<std::uint8_t, max_port_numbers> ports{};
    // port_count is the number of entries filled in ports, at most max_port_numbers; a negative
    // value is a libusb error.
    const int port_count = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    if (port_count < 0) {
        MORVEX_LOG(warning, "failed to get port numbers with error_name({})", libusb_error_name(port_count));
        return false;
    }
    const std::vector<std::uint8_t> port_numbers(ports.begin(), ports.begin() + port_count);
    std::string manufacturer;
    std::string product;
    // Both strings must be read; a failure in either returns false without calling the callback.
    if (!read_string_descriptor(handle->usb_handle(), descriptor.iManufacturer, manufacturer, timeout_ms) ||
        !read_string_descriptor(handle->usb_handle(), descriptor.iProduct, product, timeout_ms)) {
        return false;
    }
    // The handle goes to the callback while still open, and the guard's close drops this
    // function's open once it returns.
    callback(bus, address, port, port_numbers, vendor_id, product_id, manufacturer, product,
             firmware_major(descriptor.bcdDevice), firmware_minor(descriptor.bcdDevice), serial, handle);
    return true;
}

}  // namespace morvex::protocol::usb
