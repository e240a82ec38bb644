#include "vault/event_queue.hpp"

#include <utility>

namespace morvex::gateway::vault {

mergeable_patch::mergeable_patch(nlohmann::json patch) : patch_(std::move(patch)) {
    if (!patch_.is_array()) {
        mergeable_ = false;
        return;
    }
    for (std::size_t i = 0; i < patch_.size(); ++i) {
        const auto& operation = patch_[i];
        if (!operation.is_object()) {
            mergeable_ = false;
            return;
        }
        const auto op = operation.find("op");
        const auto path = operation.find("path");
        if (op == operation.end() || *op != "replace" || path == operation.end() || !path->is_string() ||
            !operation.contains("value")) {
            mergeable_ = false;
            return;
        }
        // A path named twice: the later operation wins, and a merge writes into it.
        positions_[path->get<std::string>()] = i;
    }
}

void mergeable_patch::merge(mergeable_patch&& newer) {
    for (auto& operation : newer.patch_) {
        auto& path = operation["path"].get_ref<std::string&>();
        const auto found = positions_.find(path);
        if (found != positions_.end()) {
            patch_[found->second]["value"] = std::move(operation["value"]);
            continue;
        }
        positions_.emplace(path, patch_.size());
        patch_.push_back(std::move(operation));
    }
}

bool event_queue::push(std::function<void()> run) {
    std::lock_guard<std::mutex> hold(mutex_);
    // An update posted after this event must not be merged into one posted before it.
    open_updates_.clear();
    events_.push_back(waiting_event{std::move(run), nullptr});
    return !std::exchange(scheduled_, true);
}

bool event_queue::push_update(std::string serial, std::string interface, nlohmann::json device_patch,
                              nlohmann::json exhaustive_device_patch) {
    auto update = std::make_unique<waiting_update>(waiting_update{
        std::move(serial), std::move(interface), mergeable_patch(std::move(device_patch)),
        mergeable_patch(std::move(exhaustive_device_patch))});
    const bool mergeable = update->device_patch.mergeable() && update->exhaustive_device_patch.mergeable();
    std::string key = update->serial + '\n' + update->interface;

    std::lock_guard<std::mutex> hold(mutex_);
    const auto open = open_updates_.find(key);
    if (open != open_updates_.end()) {
        if (mergeable && events_.size() >= merge_from) {
            open->second->device_patch.merge(std::move(update->device_patch));
            open->second->exhaustive_device_patch.merge(std::move(update->exhaustive_device_patch));
            ++merged_;
            return false;
        }
        open_updates_.erase(open);
    }
    if (mergeable) {
        open_updates_.emplace(std::move(key), update.get());
    }
    events_.push_back(waiting_event{{}, std::move(update)});
    return !std::exchange(scheduled_, true);
}

std::deque<waiting_event> event_queue::take() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_updates_.clear();
    return std::exchange(events_, {});
}

bool event_queue::reschedule() {
    std::lock_guard<std::mutex> hold(mutex_);
    scheduled_ = !events_.empty();
    return scheduled_;
}

std::size_t event_queue::merged_to_report(std::chrono::steady_clock::time_point now) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (merged_ == 0 || (reported_ && now - last_report_ < std::chrono::minutes(1))) {
        return 0;
    }
    reported_ = true;
    last_report_ = now;
    return std::exchange(merged_, 0);
}

std::size_t event_queue::size() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_.size();
}

}  // namespace morvex::gateway::vault
