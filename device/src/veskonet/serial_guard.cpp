#include "morvex/device/veskonet/serial_guard.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/veskonet/utils/interface.hpp"

namespace morvex::device::veskonet {

namespace {

// What the vault will hold once it has applied every call queued so far, as far as the two
// families meet on a serial. Every member is used under mutex only.
struct guard_state {
    handle::vault::manager inner;
    std::mutex mutex;
    // Serials the USB family added and has not removed.
    std::set<std::string> usb_serials;
    // The hub tag each hub device serial was last added under, while not refused.
    std::map<std::string, std::string> hub_tags;
    // Hub devices (serial, hub tag) whose calls are dropped.
    std::set<std::pair<std::string, std::string>> refused;
};

void refuse(guard_state& s, const std::string& serial, const std::string& interface) {
    if (s.refused.emplace(serial, interface).second) {
        MORVEX_LOG(warning, "veskonet: device({}) on interface({}) is served by another interface - refused",
                   common::loggable_text(serial), common::loggable_text(interface));
    }
}

handle::vault::manager usb_side(const std::shared_ptr<guard_state>& shared) {
    handle::vault::manager out;
    out.default_unit = shared->inner.default_unit;
    out.vault = shared->inner.vault;
    // Updates never change which interface holds a serial.
    out.update_device = shared->inner.update_device;
    out.add_device = [shared](const std::string& serial, const std::string& interface, const std::string& model,
                              const nlohmann::json& device, const nlohmann::json& product,
                              const nlohmann::json& exhaustive_device, const nlohmann::json& exhaustive_product) {
        auto& s = *shared;
        const std::lock_guard lock(s.mutex);
        s.usb_serials.insert(serial);
        // The vault evicts the hub's device of that serial when it applies this addition.
        if (const auto held = s.hub_tags.find(serial); held != s.hub_tags.end()) {
            refuse(s, serial, held->second);
            s.hub_tags.erase(held);
        }
        s.inner.add_device(serial, interface, model, device, product, exhaustive_device, exhaustive_product);
    };
    out.remove_device = [shared](const std::string& serial, const std::string& interface) {
        auto& s = *shared;
        const std::lock_guard lock(s.mutex);
        s.usb_serials.erase(serial);
        s.inner.remove_device(serial, interface);
    };
    return out;
}

handle::vault::manager hub_side(const std::shared_ptr<guard_state>& shared) {
    handle::vault::manager out;
    out.default_unit = shared->inner.default_unit;
    out.vault = shared->inner.vault;
    out.add_device = [shared](const std::string& serial, const std::string& interface, const std::string& model,
                              const nlohmann::json& device, const nlohmann::json& product,
                              const nlohmann::json& exhaustive_device, const nlohmann::json& exhaustive_product) {
        auto& s = *shared;
        const std::lock_guard lock(s.mutex);
        if (morvex::veskonet::is_veskonet_interface(interface)) {
            if (s.usb_serials.count(serial) != 0) {
                refuse(s, serial, interface);
                return;
            }
            s.refused.erase({serial, interface});
            s.hub_tags[serial] = interface;
        }
        s.inner.add_device(serial, interface, model, device, product, exhaustive_device, exhaustive_product);
    };
    // The patches are moved along, as the handle itself takes them.
    out.update_device = [shared](const std::string& serial, const std::string& interface, nlohmann::json patch,
                                 nlohmann::json exhaustive_patch, std::shared_ptr<handle::spent_patches> spent) {
        auto& s = *shared;
        const std::lock_guard lock(s.mutex);
        if (s.refused.empty() || s.refused.count({serial, interface}) == 0) {
            s.inner.update_device(serial, interface, std::move(patch), std::move(exhaustive_patch), std::move(spent));
        }
    };
    out.remove_device = [shared](const std::string& serial, const std::string& interface) {
        auto& s = *shared;
        const std::lock_guard lock(s.mutex);
        if (s.refused.erase({serial, interface}) != 0) {
            return;
        }
        if (const auto held = s.hub_tags.find(serial); held != s.hub_tags.end() && held->second == interface) {
            s.hub_tags.erase(held);
        }
        s.inner.remove_device(serial, interface);
    };
    return out;
}

}  // namespace

guarded_handles refuse_foreign_serials(handle::vault::manager inner) {
    auto shared = std::make_shared<guard_state>();
    shared->inner = std::move(inner);
    return {usb_side(shared), hub_side(shared)};
}

}  // namespace morvex::device::veskonet
