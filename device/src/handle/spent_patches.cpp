/*
 * Holds at most one handed-back pair of device patches, plain and exhaustive, under a mutex, so a
 * producer can refill their JSON storage instead of building new arrays. replaced_value finds the
 * member of one patch operation that such a refill writes.
 */
#include "morvex/device/handle/spent_patches.hpp"

#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"

namespace morvex::device::handle {

struct spent_patches::pair {
    nlohmann::json device_patch;
    nlohmann::json exhaustive_device_patch;
};

spent_patches::spent_patches() : waiting_(std::make_unique<pair>()) {}
spent_patches::~spent_patches() = default;

// A second pair handed back while one waits is dropped, so the slot never holds more than one.
void spent_patches::give_back(nlohmann::json&& device_patch, nlohmann::json&& exhaustive_device_patch) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!full_) {
        waiting_->device_patch = std::move(device_patch);
        waiting_->exhaustive_device_patch = std::move(exhaustive_device_patch);
        full_ = true;
    }
}

bool spent_patches::take(nlohmann::json& device_patch, nlohmann::json& exhaustive_device_patch) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!std::exchange(full_, false)) {
        return false;
    }
    device_patch.swap(waiting_->device_patch);
    exhaustive_device_patch.swap(waiting_->exhaustive_device_patch);
    return true;
}

void spent_patches::recycle_into(nlohmann::json& device_patch, nlohmann::json& exhaustive_device_patch) {
    nlohmann::json spent_device_patch;
    nlohmann::json spent_exhaustive_device_patch;
    if (!take(spent_device_patch, spent_exhaustive_device_patch)) {
        return;
    }
    // The given patches are assigned into the taken ones, which are then swapped back. This leaves
    // the callers' values in the handed-back storage; with nothing waiting, the given patches stay
    // as they are.
    common::json::assign_into(spent_device_patch, device_patch);
    common::json::assign_into(spent_exhaustive_device_patch, exhaustive_device_patch);
    device_patch.swap(spent_device_patch);
    exhaustive_device_patch.swap(spent_exhaustive_device_patch);
}

// With nlohmann's default sorted object map, "value" sorts after "op" and "path", so in a replace
// operation it is the last member; any other shape yields null.
nlohmann::json* replaced_value(nlohmann::json& operation) {
    if (!operation.is_object() || operation.empty()) {
        return nullptr;
    }
    auto& last = *std::prev(operation.get_ref<nlohmann::json::object_t&>().end());
    return last.first == "value" ? &last.second : nullptr;
}

}  // namespace morvex::device::handle
