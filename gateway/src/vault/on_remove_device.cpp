/*
 * Removes a device from its family's device and exhaustive device stores, but only when the given
 * interface is the one the serial is bound to. A removal from an interface the device has since
 * left therefore evicts nothing. The removal callbacks run before each entry is erased. Then the
 * model count is released and the serial's three bindings are dropped.
 */
#include <optional>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "vault/family.hpp"
#include "vault/log_text.hpp"
#include "vault/model_counts.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {
namespace {

// Reads under the map's lock and returns a copy, so an unbound serial (empty optional) is told
// apart from one bound to an empty string.
std::optional<std::string> binding_of(string_map& bindings, const std::string& serial) {
    return bindings.with([&](const auto& map) -> std::optional<std::string> {
        const auto found = map.find(serial);
        if (found == map.end()) {
            return std::nullopt;
        }
        return found->second;
    });
}

}  // namespace

void manager::on_remove_device(const std::string& serial, const std::string& interface) {
    auto& s = *state_;
    const auto bound = binding_of(s.device_interface, serial);
    if (!bound) {
        MORVEX_LOG(trace, "cannot remove: device({}): current interface not found", log_text(serial));
        return;
    }
    // For example, a serial bound to "a" and removed from "b" is logged and left wholly in place.
    if (*bound != interface) {
        MORVEX_LOG(info, "cannot remove: device({}) with interface({}): current interface({}) has precedence",
                   log_text(serial), log_text(interface), log_text(*bound));
        return;
    }
    const auto kind = family_of(interface);
    if (kind == family::other) {
        MORVEX_LOG(warning, "unknown interface({}), ignoring", log_text(interface));
        return;
    }
    const auto stores = stores_of(s, kind);

    if (stores.devices != nullptr) {
        auto devices = stores.devices->lock();
        const auto found = devices->find(serial);
        // A serial missing from the devices store returns here, before the exhaustive store, model
        // count or bindings are touched.
        if (found == devices->end()) {
            MORVEX_LOG(trace, "cannot remove: device({}) not found", log_text(serial));
            return;
        }
        process_on_remove_device_callbacks(*found);
        devices->erase(found);
        stores.devices->touch_locked(serial);
        MORVEX_LOG(info, "removed device({}) on interface({})", log_text(serial), log_text(interface));
    }
    {
        auto exhaustive_devices = stores.exhaustive_devices->lock();
        const auto found = exhaustive_devices->find(serial);
        if (found == exhaustive_devices->end()) {
            MORVEX_LOG(trace, "cannot remove: device({}) not found", log_text(serial));
            return;
        }
        // The callbacks see the entry before it is erased.
        process_on_remove_exhaustive_device_callbacks(*found);
        exhaustive_devices->erase(found);
        if (kind == family::hub) {
            MORVEX_LOG(info, "removed exhaustive lumivane hub device({}) on interface({})", log_text(serial),
                       log_text(interface));
        } else {
            MORVEX_LOG(info, "removed exhaustive device({}) on interface({})", log_text(serial),
                       log_text(interface));
        }
    }
    // The model comes from the binding made at add time. The bindings are erased only after this,
    // since the release needs that binding.
    release_model(stores, s.serial_to_model.get(serial));
    for (string_map* records : {&s.serial_to_model, &s.device_interface, &s.exhaustive_device_interface}) {
        records->lock()->erase(serial);
    }
}

}  // namespace morvex::gateway::vault
