/*
 * Sends every exhaustive device of the usb, hub and lumivane families to one client as an add
 * event, built by the ws handle's add_event builder from the device and the exhaustive product
 * named by its model. Devices whose model has no product are logged and skipped, and the replay
 * continues with the next one.
 */
#include <chrono>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "vault/family.hpp"
#include "vault/log_text.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {

void manager::replay(const send_function& send) const {
    const auto build = state_->ws.add_event;
    // If either the sink or the builder is empty, nothing is sent for any family.
    if (!send || build == nullptr) {
        return;
    }
    // All messages of this replay carry the same timestamp.
    const auto now = std::chrono::system_clock::now();
    for (const auto kind : {family::usb, family::hub, family::lumivane}) {
        const auto stores = stores_of(*state_, kind);
        // Two copies taken one after the other; no mutex is held while messages are built or sent.
        const auto devices = stores.exhaustive_devices->copy();
        const auto products = stores.exhaustive_products->copy();
        for (const auto& [serial, device] : devices.items()) {
            const auto model = common::json::get_string(device, "/model", "");
            // A device with no string at /model is looked up under the default model.
            const auto product = products.find(model);
            if (product == products.end()) {
                MORVEX_LOG(warning, "replay: skipping {}({}) - no product for model({})", stores.replay_name,
                           log_text(serial), log_text(model));
                continue;
            }
            send(build(now, device, *product));
        }
    }
}

}  // namespace morvex::gateway::vault
