#pragma once

// The device families that interface tags name, and the stores and count of each.

#include <string>

#include "vault/state.hpp"

namespace morvex::gateway::vault {

enum class family { usb, lumivane, hub, other };

// "usbvesko" exactly: usb; a veskonet tag: lumivane (devices on a hub); a lumivane tag: hub.
family family_of(const std::string& interface);

// The stores of one family; a hub has no plain device or product store.
struct family_stores {
    store* devices;
    store* exhaustive_devices;
    store* products;
    store* exhaustive_products;
    model_count* count;
    // The family as the product and count log lines name it: "usb", "lumivane", "lumivane hub".
    const char* name;
    // The device as the replay's skip line names it: "usb device", "lumivane hub", ...
    const char* replay_name;
};

// Only for usb, lumivane and hub.
family_stores stores_of(manager::state& state, family kind);

}  // namespace morvex::gateway::vault
