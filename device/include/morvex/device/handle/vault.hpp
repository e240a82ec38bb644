#pragma once

// How a device source reaches the vault without knowing its class: four callbacks bound to one
// vault and a pointer that keeps it alive.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "morvex/device/handle/spent_patches.hpp"

namespace morvex::device::handle::vault {

struct manager {
    // The configured default unit of the category of a unit code (0xFF: the sensor's own unit,
    // 0xFE: the unit belongs to no category).
    std::function<std::uint8_t(std::uint8_t)> default_unit;
    std::function<void(const std::string& serial, const std::string& interface)> remove_device;
    std::function<void(const std::string& serial, const std::string& interface, const std::string& model,
                       const nlohmann::json& device, const nlohmann::json& product,
                       const nlohmann::json& exhaustive_device, const nlohmann::json& exhaustive_product)>
        add_device;
    // The patches are taken by value: a caller that moves them in hands them over to the vault's
    // queue without a copy, one that passes them as they are keeps its own. With spent given,
    // the vault hands the patches back there once it is done with them (spent_patches.hpp).
    std::function<void(const std::string& serial, const std::string& interface, nlohmann::json device_patch,
                       nlohmann::json exhaustive_device_patch, std::shared_ptr<spent_patches> spent)>
        update_device;
    // Keeps the vault alive as long as the handle exists.
    std::shared_ptr<void> vault;
};

// Binds a handle to one vault; every member holds its own share of the vault.
template <typename Vault>
manager make(std::shared_ptr<Vault> target) {
    manager handle;
    handle.default_unit = [target](std::uint8_t unit) { return target->default_unit_of(unit); };
    handle.remove_device = [target](const std::string& serial, const std::string& interface) {
        target->remove_device(serial, interface);
    };
    handle.add_device = [target](const std::string& serial, const std::string& interface, const std::string& model,
                                 const nlohmann::json& device, const nlohmann::json& product,
                                 const nlohmann::json& exhaustive_device, const nlohmann::json& exhaustive_product) {
        target->add_device(serial, interface, model, device, product, exhaustive_device, exhaustive_product);
    };
    // The patches are moved along, never copied. Their parameters are auto so that this lambda
    // is compiled only where it is made, with the JSON type complete (this header sees only its
    // forward declaration).
    handle.update_device = [target](const std::string& serial, const std::string& interface, auto device_patch,
                                    auto exhaustive_device_patch, std::shared_ptr<spent_patches> spent) {
        target->update_device(serial, interface, std::move(device_patch), std::move(exhaustive_device_patch),
                              std::move(spent));
    };
    handle.vault = target;
    return handle;
}

}  // namespace morvex::device::handle::vault
