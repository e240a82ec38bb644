#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "vault/family.hpp"
#include "vault/json_path.hpp"
#include "vault/log_text.hpp"
#include "vault/merged_update.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {
namespace {

// Whether every operation of the patch is a "replace" of a member that the document has, and no
// operation's member lies inside another's: such a patch cannot fail, so it is applied in place,
// with no copy of the document, each value going where targets says. (A member inside another
// may be gone once the other is replaced: that patch takes the library's way.)
// The path of a "replace" operation with a value; null for any other operation.
const std::string* replace_path(const nlohmann::json& operation) {
    if (!operation.is_object()) {
        return nullptr;
    }
    const auto op = operation.find("op");
    const auto path = operation.find("path");
    // Compared as strings: comparing with the literal would build a JSON value of it.
    if (op == operation.end() || !op->is_string() || op->get_ref<const std::string&>() != "replace" ||
        path == operation.end() || !path->is_string() || !operation.contains("value")) {
        return nullptr;
    }
    return &path->get_ref<const std::string&>();
}

// Whether the patch replaces exactly the paths of the plan, in its order.
bool follows(const nlohmann::json& patch, const write_plan& plan) {
    if (!patch.is_array() || patch.size() != plan.paths.size()) {
        return false;
    }
    std::size_t i = 0;
    for (const auto& operation : patch) {
        const std::string* path = replace_path(operation);
        if (path == nullptr || *path != plan.paths[i++]) {
            return false;
        }
    }
    return true;
}

bool replaces_existing(const nlohmann::json& document, const nlohmann::json& patch,
                       std::vector<nlohmann::json*>& targets) {
    if (!patch.is_array()) {
        return false;
    }
    targets.clear();
    targets.reserve(patch.size());
    std::vector<const nlohmann::json*> passed;
    try {
        for (const auto& operation : patch) {
            const std::string* path = replace_path(operation);
            if (path == nullptr) {
                return false;
            }
            const auto* target = find_path_noting(document, *path, passed);
            if (target == nullptr) {
                return false;
            }
            // The store's documents are not const: the vault's thread writes them.
            targets.push_back(const_cast<nlohmann::json*>(target));
        }
    } catch (const std::exception&) {
        return false;
    }
    if (passed.empty() || targets.size() < 2) {
        return true;
    }
    std::vector<const nlohmann::json*> sorted(targets.begin(), targets.end());
    std::sort(sorted.begin(), sorted.end());
    return std::none_of(passed.begin(), passed.end(), [&](const nlohmann::json* node) {
        return std::binary_search(sorted.begin(), sorted.end(), node);
    });
}

// Replaces each value named by the patch; only after replaces_existing said yes.
void replace_in_place(nlohmann::json& document, const nlohmann::json& patch) {
    for (const auto& operation : patch) {
        common::json::assign_into(*find_path(document, operation["path"].get_ref<const std::string&>()),
                                  operation["value"]);
    }
}

// Puts the values of the patch where replaces_existing found their members.
void replace_at(const std::vector<nlohmann::json*>& targets, const nlohmann::json& patch) {
    std::size_t i = 0;
    for (const auto& operation : patch) {
        common::json::assign_into(*targets[i++], operation["value"]);
    }
}

// The same for a patch whose values are not needed afterwards: each value trades places with
// the one it replaces, so the patch leaves with storage of the same shape for its source to
// write its next values into (see device::handle::spent_patches).
void take_at(const std::vector<nlohmann::json*>& targets, nlohmann::json& patch) {
    std::size_t i = 0;
    for (auto& operation : patch) {
        targets[i++]->swap(operation["value"]);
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
    // In place: the document's remembered plan that the patch follows, if any.
    const write_plan* known = nullptr;
    // In place without a known plan: where each operation's value goes.
    std::vector<nlohmann::json*> found;
    nlohmann::json copy;

    const std::vector<nlohmann::json*>& targets() const { return known != nullptr ? known->targets : found; }
};

std::vector<std::string> paths_of(const nlohmann::json& patch) {
    std::vector<std::string> paths;
    paths.reserve(patch.size());
    for (const auto& operation : patch) {
        paths.push_back(*replace_path(operation));
    }
    return paths;
}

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
        if (const write_plan* known = documents.plan_of(serial); known != nullptr && follows(patch, *known)) {
            out.in_place = true;
            out.known = known;
            return true;
        }
        out.in_place = replaces_existing(*found, patch, out.found);
        return out.in_place || apply_to_copy(*found, patch, out.copy, reason);
    });
}

// Writes the planned change into the stored document and runs the hooks on it, the store's
// mutex held, so that readers only ever see whole documents.
// A patch given as changeable has its values moved into the document.
// A patch applied in place leaves its plan remembered for the document's next one; a document
// replaced by a patched copy forgets its plan.
template <typename Patch, typename Hooks>
void write_and_run(store& documents, const std::string& serial, Patch& patch, planned& change, Hooks&& hooks) {
    auto all = documents.lock_in_place();
    auto& stored = (*all)[serial];
    if (change.in_place) {
        if constexpr (std::is_const_v<Patch>) {
            replace_at(change.targets(), patch);
        } else {
            take_at(change.targets(), patch);
        }
        if (change.known == nullptr) {
            documents.remember_plan(serial, write_plan{paths_of(patch), std::move(change.found)});
        }
    } else {
        documents.forget_plan(serial);
        stored = std::move(change.copy);
    }
    documents.touch_locked(serial);
    hooks(stored);
}

// Writes the values of the parts that apply into the stored document, in their order, and runs
// the hooks on it, the store's mutex held.
template <typename Hooks>
void write_parts_and_run(store& documents, const std::string& serial, const merged_update& update,
                         const std::vector<bool>& applying, bool exhaustive, Hooks&& hooks) {
    auto all = documents.lock_in_place();
    documents.forget_plan(serial);
    auto& stored = (*all)[serial];
    for (std::size_t i = 0; i < update.parts().size(); ++i) {
        if (applying[i]) {
            const auto& part = update.parts()[i];
            replace_in_place(stored, exhaustive ? part.exhaustive_device_patch : part.device_patch);
        }
    }
    documents.touch_locked(serial);
    hooks(stored);
}

// The exhaustive operations that applied, as one patch for the hooks.
nlohmann::json applied_exhaustive_patch(const merged_update& update, const std::vector<bool>& applying) {
    auto patch = nlohmann::json::array();
    for (std::size_t i = 0; i < update.parts().size(); ++i) {
        if (applying[i]) {
            for (const auto& operation : update.parts()[i].exhaustive_device_patch) {
                patch.push_back(operation);
            }
        }
    }
    return patch;
}

// The stores an update of the serial from the interface goes to; none when the vault refuses
// it, with the log lines of that refusal for each of the updates.
std::optional<family_stores> update_stores(manager::state& s, const std::string& serial, const std::string& interface,
                                           std::size_t updates) {
    const auto bound = s.device_interface.get(serial);
    if (bound.empty()) {
        for (std::size_t i = 0; i < updates; ++i) {
            MORVEX_LOG(trace, "unable to update device({}) with interface({}): no bound interface", log_text(serial),
                       log_text(interface));
        }
        return std::nullopt;
    }
    if (bound != interface) {
        for (std::size_t i = 0; i < updates; ++i) {
            MORVEX_LOG(info, "unable to update device({}) with interface({}): current interface({}) has precedence",
                       log_text(serial), log_text(interface), log_text(bound));
        }
        return std::nullopt;
    }
    const auto kind = family_of(interface);
    if (kind == family::hub) {
        return std::nullopt;
    }
    if (kind == family::other) {
        for (std::size_t i = 0; i < updates; ++i) {
            MORVEX_LOG(warning, "unknown interface({}), ignoring", log_text(interface));
        }
        return std::nullopt;
    }
    return stores_of(s, kind);
}

}  // namespace

void manager::on_update_device(const std::string& serial, const std::string& interface, nlohmann::json& device_patch,
                               const nlohmann::json& exhaustive_device_patch) {
    const auto stores = update_stores(*state_, serial, interface, 1);
    if (!stores) {
        return;
    }

    // Both patches are checked before either document changes, so a patch that fails leaves
    // both as they were.
    planned device;
    planned exhaustive_device;
    std::string reason;
    const bool fits = plan(*stores->devices, serial, device_patch, device, reason);
    if (fits && !device.present) {
        MORVEX_LOG(trace, "cannot update: device({}) not found", log_text(serial));
        return;
    }
    if (!fits || !plan(*stores->exhaustive_devices, serial, exhaustive_device_patch, exhaustive_device, reason)) {
        MORVEX_LOG(warning, "unable to update device({}) with interface({}): failed to apply patch({})",
                   log_text(serial), log_text(interface), log_text(reason));
        return;
    }

    write_and_run(*stores->devices, serial, device_patch, device,
                  [this](const nlohmann::json& stored) { process_on_update_device_callbacks(stored); });
    if (exhaustive_device.present) {
        write_and_run(*stores->exhaustive_devices, serial, exhaustive_device_patch, exhaustive_device,
                      [this, &exhaustive_device_patch](const nlohmann::json& stored) {
                          process_on_update_exhaustive_device_callbacks(stored, exhaustive_device_patch);
                      });
    }
    MORVEX_LOG(trace, "updated device({}) on interface({})", log_text(serial), log_text(interface));
}

// As the updates merged would have gone one by one: each part applies or is refused by itself,
// with the log lines of each of its updates; the hooks run once, on the documents after every
// part that applied.
void manager::on_merged_update(const std::string& serial, const std::string& interface, const merged_update& update) {
    const auto stores = update_stores(*state_, serial, interface, update.updates());
    if (!stores) {
        return;
    }
    const auto& parts = update.parts();
    std::vector<bool> applying(parts.size(), false);
    std::vector<std::string> reasons(parts.size());
    bool exhaustive_present = false;
    const bool device_present = static_cast<const store&>(*stores->devices).with([&](const nlohmann::json& all) {
        const auto found = all.find(serial);
        if (found == all.end()) {
            return false;
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            applying[i] = applies(*found, parts[i].device_patch, parts[i].device_paths, reasons[i]);
        }
        return true;
    });
    if (!device_present) {
        for (std::size_t i = 0; i < update.updates(); ++i) {
            MORVEX_LOG(trace, "cannot update: device({}) not found", log_text(serial));
        }
        return;
    }
    static_cast<const store&>(*stores->exhaustive_devices).with([&](const nlohmann::json& all) {
        const auto found = all.find(serial);
        exhaustive_present = found != all.end();
        for (std::size_t i = 0; exhaustive_present && i < parts.size(); ++i) {
            applying[i] = applying[i] && applies(*found, parts[i].exhaustive_device_patch,
                                                 parts[i].exhaustive_device_paths, reasons[i]);
        }
    });

    std::size_t applied = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (applying[i]) {
            applied += parts[i].updates;
            continue;
        }
        for (std::size_t n = 0; n < parts[i].updates; ++n) {
            MORVEX_LOG(warning, "unable to update device({}) with interface({}): failed to apply patch({})",
                       log_text(serial), log_text(interface), log_text(reasons[i]));
        }
    }
    if (applied == 0) {
        return;
    }

    write_parts_and_run(*stores->devices, serial, update, applying, false,
                        [this](const nlohmann::json& stored) { process_on_update_device_callbacks(stored); });
    if (exhaustive_present) {
        const bool whole = applied == update.updates() && parts.size() == 1;
        const auto patch = whole ? nlohmann::json() : applied_exhaustive_patch(update, applying);
        write_parts_and_run(*stores->exhaustive_devices, serial, update, applying, true,
                            [&](const nlohmann::json& stored) {
                                process_on_update_exhaustive_device_callbacks(
                                    stored, whole ? parts.front().exhaustive_device_patch : patch);
                            });
    }
    for (std::size_t i = 0; i < applied; ++i) {
        MORVEX_LOG(trace, "updated device({}) on interface({})", log_text(serial), log_text(interface));
    }
}

}  // namespace morvex::gateway::vault
