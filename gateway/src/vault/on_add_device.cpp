/*
 * Records a device appearing on an interface. It rebinds the serial, counts the model in the
 * interface's family, stores the product documents by model and the device documents by serial,
 * and then runs the add callbacks on the stored entries. A device still bound to another interface
 * is first removed from there.
 */
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "vault/family.hpp"
#include "vault/log_text.hpp"
#include "vault/model_counts.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {
namespace {

void store_product(store& products, const std::string& model, nlohmann::json product) {
    products.lock()->operator[](model) = std::move(product);
}

}  // namespace

void manager::on_add_device(const std::string& serial, const std::string& interface, const std::string& model,
                            nlohmann::json& device, nlohmann::json& product, nlohmann::json& exhaustive_device,
                            nlohmann::json& exhaustive_product) {
    auto& s = *state_;
    const auto bound = s.device_interface.get(serial);
    // same marks a repeat add on the interface the serial is already bound to.
    const bool same = !bound.empty() && bound == interface;
    if (!bound.empty() && !same) {
        MORVEX_LOG(info, "device({}) re-appearing on interface({}), evicting from interface({})", log_text(serial),
                   log_text(interface), log_text(bound));
        // This has to run before the bindings below are overwritten, because on_remove_device acts
        // only when the given interface matches the stored binding.
        on_remove_device(serial, bound);
    }
    const auto previous_model = s.serial_to_model.get(serial);
    // The bindings are written before the family check, so a device on an unknown interface stays
    // bound although nothing else is stored.
    s.device_interface.set(serial, interface);
    s.serial_to_model.set(serial, model);
    s.exhaustive_device_interface.set(serial, interface);

    const auto kind = family_of(interface);
    if (kind == family::other) {
        MORVEX_LOG(warning, "unknown interface({}), ignoring", log_text(interface));
        return;
    }
    MORVEX_LOG(info, "added device({}) on interface({})", log_text(serial), log_text(interface));
    const auto stores = stores_of(s, kind);

    // A repeat add keeps its count, unless it comes with another model: the count moves over.
    bool counted = same;
    if (same && previous_model != model) {
        release_model(stores, previous_model);
        counted = false;
    }
    // A repeat add of the same model keeps its count, for example 2 stays 2. A fresh add of a
    // model at 0 counts it to 1, and the 0 returned triggers the log below.
    const auto previous_count = counted ? stores.count->get(model) : count_model(stores, model);

    if (stores.products != nullptr) {
        // The product is replaced on every add; a family without a plain products store keeps only
        // the exhaustive one.
        store_product(*stores.products, model, product);
    }
    store_product(*stores.exhaustive_products, model, exhaustive_product);
    if (previous_count == 0) {
        MORVEX_LOG(info, "added {} product model({})", stores.name, log_text(model));
    }

    if (stores.devices != nullptr) {
        auto devices = stores.devices->lock();
        auto& stored = (*devices)[serial];
        stored = std::move(device);
        // touch_locked runs while the lock is still held, and the callbacks get the stored entry,
        // because the argument device is now moved-from.
        stores.devices->touch_locked(serial);
        process_on_add_device_callbacks(stored, product);
    }
    auto exhaustive_devices = stores.exhaustive_devices->lock();
    auto& stored = (*exhaustive_devices)[serial];
    stored = std::move(exhaustive_device);
    process_on_add_exhaustive_device_callbacks(stored, exhaustive_product);
}

}  // namespace morvex::gateway::vault
