#pragma once

// Updates of one device merged while they wait for the vault's thread. Each update applies
// wholly or not at all, so the merge keeps apart what could fail apart: updates of the same paths
// fold into one part (the newest values win, and they would all apply or all fail), while an
// update of other paths becomes a part of its own, applied or refused by itself. So merging loses
// no value that would have applied, and applies nothing that would have been refused.
//
// This holds because no path of a merged update lies inside another: replacing one path then
// never changes whether another resolves, and whether a part applies depends only on the
// documents as they were before the merged update.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvex::gateway::vault {

// The "replace" operations of one update (or of several of the same paths) on the device and
// the exhaustive device document.
struct replace_part {
    // Empty, with both patches left as they were, unless both are arrays of "replace"
    // operations with a value, whose paths are valid pointers none of which lies inside another
    // path of the same patch; otherwise the part takes both patches.
    static std::optional<replace_part> of(nlohmann::json&& device_patch, nlohmann::json&& exhaustive_device_patch);

    // The operations still needed, in their order (a later one of a path wins).
    nlohmann::json device_patch;
    nlohmann::json exhaustive_device_patch;
    // Every path the part named, sorted, each once: the part applies when all of them resolve.
    std::vector<std::string> device_paths;
    std::vector<std::string> exhaustive_device_paths;
    // How many updates the part stands for: each is reported when the part does not apply.
    std::size_t updates = 1;
};

class merged_update {
public:
    // How many parts of different paths one merged update holds at most.
    static constexpr std::size_t max_parts = 8;

    explicit merged_update(replace_part first);

    // Takes a newer update in; false, with nothing changed, when it cannot join (its paths lie
    // inside or around the paths of another part, or there are max_parts parts of other paths
    // already): the caller then queues it on its own.
    bool merge(replace_part&& newer);

    // In order: a part applies after the parts before it, its values winning.
    const std::vector<replace_part>& parts() const { return parts_; }
    // How many updates were merged in all.
    std::size_t updates() const;

private:
    std::vector<replace_part> parts_;
};

// Whether the part's patch for the document applies there: every path resolves. On false, why
// not, as applying the patch would say (its first operation that fails).
bool applies(const nlohmann::json& document, const nlohmann::json& patch, const std::vector<std::string>& paths,
             std::string& reason);

}  // namespace morvex::gateway::vault
