#pragma once

// Where the vault hands the patches of an applied update back, whole, to the source that made
// them, so that the source writes its next patches into the same storage. Memory allocated on
// one thread and freed on another is slow to reuse (the allocator of the thread that frees it
// does not get it back where the other one looks), and a device's patches keep their shape from
// one update to the next: recycled, a source's update allocates nothing that travels.

#include <memory>
#include <mutex>

#include <nlohmann/json_fwd.hpp>

namespace morvex::device::handle {

class spent_patches {
public:
    spent_patches();
    ~spent_patches();
    spent_patches(const spent_patches&) = delete;
    spent_patches& operator=(const spent_patches&) = delete;

    // The vault's thread, once it is done with them. One pair waits at most: a pair given while
    // another waits is dropped.
    void give_back(nlohmann::json&& device_patch, nlohmann::json&& exhaustive_device_patch);

    // The source's thread, with fresh patches: when a spent pair waits, the fresh patches are
    // written into its storage and it takes their place; the fresh ones are freed here.
    void recycle_into(nlohmann::json& device_patch, nlohmann::json& exhaustive_device_patch);

    // The source's thread: the spent pair, when one waits (false otherwise, the patches as they
    // were), for a source that writes its next values into it itself.
    bool take(nlohmann::json& device_patch, nlohmann::json& exhaustive_device_patch);

private:
    struct pair;
    std::mutex mutex_;
    // Made once: handing a pair over moves its two documents and allocates nothing.
    std::unique_ptr<pair> waiting_;
    bool full_ = false;
};

// The value of a "replace" operation given back, its last member, where a source writes its next
// value; null when operation is not such an object.
nlohmann::json* replaced_value(nlohmann::json& operation);

}  // namespace morvex::device::handle
