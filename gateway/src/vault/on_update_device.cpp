#include <exception>
#include <string>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "vault/family.hpp"
#include "vault/log_text.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {
namespace {

// Whether every operation of the patch is a "replace" of a member that the document has: such
// a patch cannot fail, so it is applied in place, with no copy of the document.
bool replaces_existing(const nlohmann::json& document, const nlohmann::json& patch) {
    if (!patch.is_array()) {
        return false;
    }
    try {
        for (const auto& operation : patch) {
            if (!operation.is_object()) {
                return false;
            }
            const auto op = operation.find("op");
            const auto path = operation.find("path");
            if (op == operation.end() || !op->is_string() || *op != "replace" || path == operation.end() ||
                !path->is_string() || !operation.contains("value") ||
                !document.contains(nlohmann::json::json_pointer(path->get<std::string>()))) {
                return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Replaces each value named by the patch; only after replaces_existing said yes.
void replace_in_place(nlohmann::json& document, const nlohmann::json& patch) {
    for (const auto& operation : patch) {
        document[nlohmann::json::json_pointer(operation["path"].get<std::string>())] = operation["value"];
    }
}

// Applies the patch to a copy of the document, wholly or (on false, with the reason) not at all.
bool apply_to_copy(const nlohmann::json& document, const nlohmann::json& patch, nlohmann::json& out,
                   std::string& reason) {
    if (!patch.is_array()) {
        reason = "patch must be an array";
        return false;
    }
    try {
        out = document;
        out.patch_inplace(patch);
        return true;
    } catch (const std::exception& error) {
        reason = error.what();
    }
    return false;
}

// How one stored document takes its patch: in place, or as a patched copy that replaces it.
struct planned {
    bool present = false;
    bool in_place = false;
    nlohmann::json copy;
};

// Decides how the patch goes into the stored document of the serial; false (with the reason)
// when it cannot apply. The vault's thread is the only writer, so what it decides here still
// holds when it writes.
bool plan(const store& documents, const std::string& serial, const nlohmann::json& patch, planned& out,
          std::string& reason) {
    return documents.with([&](const nlohmann::json& all) {
        const auto found = all.find(serial);
        if (found == all.end()) {
            return true;
        }
        out.present = true;
        out.in_place = replaces_existing(*found, patch);
        return out.in_place || apply_to_copy(*found, patch, out.copy, reason);
    });
}

// Writes the planned change into the stored document and runs the hooks on it, the store's
// mutex held, so that readers only ever see whole documents.
template <typename Hooks>
void write_and_run(store& documents, const std::string& serial, const nlohmann::json& patch, planned& change,
                   Hooks&& hooks) {
    auto all = documents.lock();
    auto& stored = (*all)[serial];
    if (change.in_place) {
        replace_in_place(stored, patch);
    } else {
        stored = std::move(change.copy);
    }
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

    // Both patches are checked before either document changes, so a patch that fails leaves
    // both as they were.
    planned device;
    planned exhaustive_device;
    std::string reason;
    const bool fits = plan(*stores.devices, serial, device_patch, device, reason);
    if (fits && !device.present) {
        MORVEX_LOG(trace, "cannot update: device({}) not found", log_text(serial));
        return;
    }
    if (!fits || !plan(*stores.exhaustive_devices, serial, exhaustive_device_patch, exhaustive_device, reason)) {
        MORVEX_LOG(warning, "unable to update device({}) with interface({}): failed to apply patch({})",
                   log_text(serial), log_text(interface), log_text(reason));
        return;
    }

    write_and_run(*stores.devices, serial, device_patch, device,
                  [this](const nlohmann::json& stored) { process_on_update_device_callbacks(stored); });
    if (exhaustive_device.present) {
        write_and_run(*stores.exhaustive_devices, serial, exhaustive_device_patch, exhaustive_device,
                      [this, &exhaustive_device_patch](const nlohmann::json& stored) {
                          process_on_update_exhaustive_device_callbacks(stored, exhaustive_device_patch);
                      });
    }
    MORVEX_LOG(trace, "updated device({}) on interface({})", log_text(serial), log_text(interface));
}

}  // namespace morvex::gateway::vault
