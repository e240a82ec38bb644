#include "vault/merged_update.hpp"

#include "vault/json_path.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace morvex::gateway::vault {
namespace {

// Whether inner names something inside outer (the whole document when outer is "").
bool lies_inside(const std::string& inner, const std::string& outer) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

// Whether some path of sorted lies inside path, or path inside one of them.
bool overlaps(const std::string& path, const std::vector<std::string>& sorted) {
    const auto below = std::lower_bound(sorted.begin(), sorted.end(), path + '/');
    if (below != sorted.end() && lies_inside(*below, path)) {
        return true;
    }
    for (std::size_t cut = path.find('/'); cut != std::string::npos; cut = path.find('/', cut + 1)) {
        if (std::binary_search(sorted.begin(), sorted.end(), path.substr(0, cut))) {
            return true;
        }
    }
    return false;
}

bool apart(const std::vector<std::string>& paths, const std::vector<std::string>& sorted) {
    return std::none_of(paths.begin(), paths.end(), [&](const std::string& path) { return overlaps(path, sorted); });
}

// The sorted paths of a patch of "replace" operations only, none inside another; empty when the
// patch is not one.
std::optional<std::vector<std::string>> replaced_paths(const nlohmann::json& patch) {
    if (!patch.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    paths.reserve(patch.size());
    for (const auto& operation : patch) {
        if (!operation.is_object()) {
            return std::nullopt;
        }
        const auto op = operation.find("op");
        const auto path = operation.find("path");
        if (op == operation.end() || !op->is_string() || op->get_ref<const std::string&>() != "replace" ||
            path == operation.end() || !path->is_string() || !operation.contains("value")) {
            return std::nullopt;
        }
        try {
            nlohmann::json::json_pointer{path->get<std::string>()};
        } catch (const std::exception&) {
            return std::nullopt;
        }
        paths.push_back(path->get<std::string>());
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const auto& path : paths) {
        if (overlaps(path, paths)) {
            return std::nullopt;
        }
    }
    return paths;
}

// Removes the operations of the given paths: a newer part replaces them whenever this one applies.
void drop_operations(nlohmann::json& patch, const std::vector<std::string>& sorted) {
    auto kept = nlohmann::json::array();
    for (auto& operation : patch) {
        if (!std::binary_search(sorted.begin(), sorted.end(), operation["path"].get_ref<const std::string&>())) {
            kept.push_back(std::move(operation));
        }
    }
    patch = std::move(kept);
}

}  // namespace

std::optional<replace_part> replace_part::of(nlohmann::json&& device_patch, nlohmann::json&& exhaustive_device_patch) {
    auto device_paths = replaced_paths(device_patch);
    auto exhaustive_device_paths = replaced_paths(exhaustive_device_patch);
    if (!device_paths || !exhaustive_device_paths) {
        return std::nullopt;
    }
    return replace_part{std::move(device_patch), std::move(exhaustive_device_patch), std::move(*device_paths),
                        std::move(*exhaustive_device_paths), 1};
}

merged_update::merged_update(replace_part first) { parts_.push_back(std::move(first)); }

bool merged_update::merge(replace_part&& newer) {
    const auto same = std::find_if(parts_.begin(), parts_.end(), [&](const replace_part& part) {
        return part.device_paths == newer.device_paths && part.exhaustive_device_paths == newer.exhaustive_device_paths;
    });
    if (same != parts_.end()) {
        // The same paths apply or fail together: the newer values are all that is needed.
        newer.updates += same->updates;
        parts_.erase(same);
    } else {
        if (parts_.size() >= max_parts) {
            return false;
        }
        for (const auto& part : parts_) {
            if (!apart(newer.device_paths, part.device_paths) ||
                !apart(newer.exhaustive_device_paths, part.exhaustive_device_paths)) {
                return false;
            }
        }
    }
    // An older part of more paths applies only when the newer one does: its values of the
    // newer one's paths would always be replaced.
    for (auto& older : parts_) {
        if (std::includes(older.device_paths.begin(), older.device_paths.end(), newer.device_paths.begin(),
                          newer.device_paths.end()) &&
            std::includes(older.exhaustive_device_paths.begin(), older.exhaustive_device_paths.end(),
                          newer.exhaustive_device_paths.begin(), newer.exhaustive_device_paths.end())) {
            drop_operations(older.device_patch, newer.device_paths);
            drop_operations(older.exhaustive_device_patch, newer.exhaustive_device_paths);
        }
    }
    parts_.push_back(std::move(newer));
    return true;
}

std::size_t merged_update::updates() const {
    std::size_t count = 0;
    for (const auto& part : parts_) {
        count += part.updates;
    }
    return count;
}

bool applies(const nlohmann::json& document, const nlohmann::json& patch, const std::vector<std::string>& paths,
             std::string& reason) {
    // The operations first, in their order, so that the reason names the operation that
    // applying the patch would have failed on; then the paths whose operations were dropped.
    const auto unresolved = [&](const std::string& path) {
        if (find_path(document, path) != nullptr) {
            return false;
        }
        try {
            static_cast<void>(document.at(nlohmann::json::json_pointer(path)));
            reason = "path(" + path + ") does not resolve";
        } catch (const std::exception& error) {
            reason = error.what();
        }
        return true;
    };
    for (const auto& operation : patch) {
        if (unresolved(operation["path"].get_ref<const std::string&>())) {
            return false;
        }
    }
    for (const auto& path : paths) {
        if (unresolved(path)) {
            return false;
        }
    }
    return true;
}

}  // namespace morvex::gateway::vault
