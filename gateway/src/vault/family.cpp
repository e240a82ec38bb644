/*
 * Sorts a device into a family by its interface tag, and gives the state's stores and model count
 * for each family.
 */
#include "vault/family.hpp"

#include "morvex/veskonet/utils/interface.hpp"

namespace morvex::gateway::vault {

family family_of(const std::string& interface) {
    if (interface == "usbvesko") {
        return family::usb;
    }
    // The checks run in this order and the first match wins.
    if (veskonet::is_veskonet_interface(interface)) {
        return family::lumivane;
    }
    if (veskonet::is_lumivane_interface(interface)) {
        return family::hub;
    }
    return family::other;
}

family_stores stores_of(manager::state& state, family kind) {
    switch (kind) {
    case family::usb:
        return {&state.usb_devices,  &state.exhaustive_usb_devices, &state.usb_products,
                &state.exhaustive_usb_products, &state.usb_model_count, "usb", "usb device"};
    case family::lumivane:
        return {&state.lumivane_devices,  &state.exhaustive_lumivane_devices, &state.lumivane_products,
                &state.exhaustive_lumivane_products, &state.lumivane_model_count, "lumivane", "lumivane device"};
    case family::hub:
    case family::other:
        break;
    }
    // hub and other both get the hub set, which has no plain device or product store: those
    // pointers are null.
    return {nullptr,  &state.exhaustive_lumivane_hub_devices, nullptr, &state.exhaustive_lumivane_hub_products,
            &state.lumivane_hub_model_count, "lumivane hub", "lumivane hub"};
}

}  // namespace morvex::gateway::vault
