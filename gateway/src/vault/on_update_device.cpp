#include <optional>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "vault/family.hpp"
#include "vault/log_text.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {
namespace {

std::optional<nlohmann::json> copy_of(store& documents, const std::string& serial) {
    return documents.with([&](const nlohmann::json& all) -> std::optional<nlohmann::json> {
        const auto found = all.find(serial);
        if (found == all.end()) {
            return std::nullopt;
        }
        return *found;
    });
}

// Applies the patch to the document, wholly or (on false, with the reason) not at all.
bool apply(nlohmann::json& document, const nlohmann::json& patch, std::string& reason) {
    if (!patch.is_array()) {
        reason = "patch must be an array";
        return false;
    }
    try {
        document.patch_inplace(patch);
        return true;
    } catch (const std::exception& error) {
        reason = error.what();
    }
    return false;
}

// Replaces the stored document of the serial and runs the hooks on it, the store's mutex held.
template <typename Hooks>
void replace_and_run(store& documents, const std::string& serial, nlohmann::json document, Hooks&& hooks) {
    auto all = documents.lock();
    auto& stored = (*all)[serial];
    stored = std::move(document);
    documents.touch_locked(serial);
    hooks(stored);
}

}  // namespace

void manager::on_update_device(const std::string& serial, const std::string& interface,
                               const nlohmann::json& device_patch, const nlohmann::json& exhaustive_device_patch) {
    auto& s = *state_;
    const auto bound = s.device_interface.get(serial);
    if (bound.empty()) {
        MORVEX_LOG(trace, "unable to update device({}) with interface({}): no bound interface", log_text(serial),
                   log_text(interface));
        return;
    }
    if (bound != interface) {
        MORVEX_LOG(info, "unable to update device({}) with interface({}): current interface({}) has precedence",
                   log_text(serial), log_text(interface), log_text(bound));
        return;
    }
    const auto kind = family_of(interface);
    if (kind == family::hub) {
        return;
    }
    if (kind == family::other) {
        MORVEX_LOG(warning, "unknown interface({}), ignoring", log_text(interface));
        return;
    }
    const auto stores = stores_of(s, kind);

    // Both documents are patched before either is stored, outside the stores' mutexes, so a
    // patch that fails leaves both as they were.
    auto device = copy_of(*stores.devices, serial);
    if (!device) {
        MORVEX_LOG(trace, "cannot update: device({}) not found", log_text(serial));
        return;
    }
    auto exhaustive_device = copy_of(*stores.exhaustive_devices, serial);
    std::string reason;
    if (!apply(*device, device_patch, reason) ||
        (exhaustive_device && !apply(*exhaustive_device, exhaustive_device_patch, reason))) {
        MORVEX_LOG(warning, "unable to update device({}) with interface({}): failed to apply patch({})",
                   log_text(serial), log_text(interface), log_text(reason));
        return;
    }

    replace_and_run(*stores.devices, serial, std::move(*device),
                    [this](const nlohmann::json& stored) { process_on_update_device_callbacks(stored); });
    if (exhaustive_device) {
        replace_and_run(*stores.exhaustive_devices, serial, std::move(*exhaustive_device),
                        [this, &exhaustive_device_patch](const nlohmann::json& stored) {
                            process_on_update_exhaustive_device_callbacks(stored, exhaustive_device_patch);
                        });
    }
    MORVEX_LOG(trace, "updated device({}) on interface({})", log_text(serial), log_text(interface));
}

}  // namespace morvex::gateway::vault
