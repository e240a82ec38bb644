#pragma once

// Which USB devices are sensors of the product line.

#include <cstdint>

namespace morvex::protocol::usb {

inline constexpr std::uint16_t morvex_vendor_id = 0x289B;
inline constexpr std::uint16_t halvorn_vendor_id = 0x1781;
inline constexpr std::uint16_t halvorn_product_id = 0x0A98;
inline constexpr std::uint16_t lumivane_product_id = 0x0B00;

// The legacy-protocol sensors, which get the longer request timeout.
constexpr bool is_halvorn_device(std::uint16_t vendor_id, std::uint16_t product_id) {
    return vendor_id == halvorn_vendor_id && product_id == halvorn_product_id;
}

// The networked hub's product id: such a device is not served over USB.
constexpr bool is_lumivane_product_id(std::uint16_t product_id) { return product_id == lumivane_product_id; }

// Vendor 0x1781 is shared by several makers: only its legacy sensor is one of ours, so that no
// vendor request ever goes to an unrelated device.
constexpr bool is_foreign_device(std::uint16_t vendor_id, std::uint16_t product_id) {
    return vendor_id == halvorn_vendor_id && product_id != halvorn_product_id;
}

}  // namespace morvex::protocol::usb
