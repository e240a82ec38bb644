/*
 * Collects device events under one mutex, and push and push_update tell the caller to post a drain
 * only on the first push since reschedule last found the queue empty. take hands the whole deque
 * to the drain. open_updates_ points into updates owned by events_, so it is cleared whenever they
 * leave through take or an addition or removal is pushed.
 */
#include "vault/event_queue.hpp"

#include <utility>

namespace morvex::gateway::vault {

bool event_queue::push(std::function<void()> run) {
    std::lock_guard<std::mutex> hold(mutex_);
    // An update posted after this event must not be merged into one posted before it.
    open_updates_.clear();
    events_.push_back(waiting_event{std::move(run), nullptr});
    waiting_.store(events_.size(), std::memory_order_relaxed);
    return !std::exchange(scheduled_, true);
}

bool event_queue::push_update(std::string serial, std::string interface, nlohmann::json device_patch,
                              nlohmann::json exhaustive_device_patch,
                              std::shared_ptr<device::handle::spent_patches> spent) {
    auto update = std::make_unique<waiting_update>(
        waiting_update{std::move(serial), std::move(interface), std::move(device_patch),
                       std::move(exhaustive_device_patch), std::nullopt, std::move(spent), false});
    // Past the bound, the update is likely to merge: take it apart before the lock.
    std::optional<replace_part> part;
    // waiting_ is read without the lock and may be stale, so this split is a guess; if the update
    // ends up queued, its patches go back into it below.
    if (waiting_.load(std::memory_order_relaxed) >= merge_from) {
        part = replace_part::of(std::move(update->device_patch), std::move(update->exhaustive_device_patch));
        update->unmergeable = !part;
    }
    std::string key = update->serial + '\n' + update->interface;

    std::lock_guard<std::mutex> hold(mutex_);
    const auto open = open_updates_.find(key);
    if (open != open_updates_.end()) {
        // Merges only when the count under the lock still reaches merge_from; a failed merge drops
        // the older entry so the newer update can become the open one.
        if (events_.size() >= merge_from && merge_locked(*open->second, *update, part)) {
            ++merged_;
            // Nothing is queued, so no drain is asked for; one is already scheduled for the
            // waiting events.
            return false;
        }
        open_updates_.erase(open);
    }
    if (part) {
        update->device_patch = std::move(part->device_patch);
        update->exhaustive_device_patch = std::move(part->exhaustive_device_patch);
    }
    if (!update->unmergeable) {
        // The pointer stays valid after the unique_ptr moves into the deque, until take clears the
        // map.
        open_updates_.emplace(std::move(key), update.get());
    }
    events_.push_back(waiting_event{{}, std::move(update)});
    waiting_.store(events_.size(), std::memory_order_relaxed);
    return !std::exchange(scheduled_, true);
}

bool event_queue::merge_locked(waiting_update& older, waiting_update& newer, std::optional<replace_part>& part) {
    if (older.unmergeable || newer.unmergeable) {
        return false;
    }
    // The older update is taken apart only at its first merge; from then on merged holds its
    // patches and the drain reads that instead.
    if (!older.merged) {
        auto first = replace_part::of(std::move(older.device_patch), std::move(older.exhaustive_device_patch));
        if (!first) {
            // Marked so later updates of the device stop trying.
            older.unmergeable = true;
            return false;
        }
        older.merged.emplace(std::move(*first));
    }
    if (!part) {
        part = replace_part::of(std::move(newer.device_patch), std::move(newer.exhaustive_device_patch));
        if (!part) {
            newer.unmergeable = true;
            return false;
        }
    }
    return older.merged->merge(std::move(*part));
}

std::deque<waiting_event> event_queue::take() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_updates_.clear();
    waiting_.store(0, std::memory_order_relaxed);
    return std::exchange(events_, {});
}

bool event_queue::reschedule() {
    std::lock_guard<std::mutex> hold(mutex_);
    scheduled_ = !events_.empty();
    return scheduled_;
}

std::size_t event_queue::merged_to_report(std::chrono::steady_clock::time_point now) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The first report comes at once, then at most one a minute: with merges at t, a call at t+30
    // s returns 0 and one at t+61 s returns the count gathered since.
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
