#pragma once

// The device events waiting for the vault's thread, in posting order. Once more events wait than
// the thread keeps up with (merge_from), an update of a device that finds an earlier update of
// the same device still waiting, with no addition or removal posted since, merges into it: the
// value patches replace absolute values, so the newest value of each path wins, and no value is
// lost that would have applied (merged_update.hpp). However fast the sources report, what waits
// stays bounded: merge_from events, then at most one update per device between two additions or
// removals while its updates name the same few sets of paths. Below that, every update is
// carried as it came.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "vault/merged_update.hpp"

namespace morvex::device::handle {
class spent_patches;
}

namespace morvex::gateway::vault {

struct waiting_update {
    std::string serial;
    std::string interface;
    // The patches as they came, until a newer update merges in: then merged holds them all.
    nlohmann::json device_patch;
    nlohmann::json exhaustive_device_patch;
    std::optional<merged_update> merged;
    // Where the patches go back once they have applied, unless merged took them apart.
    std::shared_ptr<device::handle::spent_patches> spent;
    // Found not to be made of "replace" operations only: nothing merges into it.
    bool unmergeable = false;
};

// One waiting event: an update, or an addition or removal to run as it stands.
struct waiting_event {
    std::function<void()> run;  // empty for an update
    std::unique_ptr<waiting_update> update;
};

class event_queue {
public:
    // How many waiting events make a newer update merge rather than queue.
    static constexpr std::size_t merge_from = 4096;

    // Both return true when the queue had nothing scheduled: the caller then posts one drain.
    bool push(std::function<void()> run);
    bool push_update(std::string serial, std::string interface, nlohmann::json device_patch,
                     nlohmann::json exhaustive_device_patch, std::shared_ptr<device::handle::spent_patches> spent);

    // Everything waiting, in order; what arrives afterwards waits for the next batch.
    std::deque<waiting_event> take();
    // After a batch: true when more has arrived (the caller posts another drain), otherwise the
    // queue counts as unscheduled again.
    bool reschedule();

    // The updates merged since the last call, when a minute has passed since the last report
    // (the first one is reported at once); 0 otherwise.
    std::size_t merged_to_report(std::chrono::steady_clock::time_point now);

    std::size_t size() const;

private:
    // Merges newer into older, the waiting one; false, with newer as it came, when it cannot.
    // part is newer's patches when they were taken apart before the lock.
    bool merge_locked(waiting_update& older, waiting_update& newer, std::optional<replace_part>& part);

    mutable std::mutex mutex_;
    std::deque<waiting_event> events_;
    // events_.size(), readable without the lock: whether a newer update is worth taking apart
    // for a merge before the lock is taken.
    std::atomic<std::size_t> waiting_{0};
    // The waiting update of each device ("serial\ninterface") that a newer one may merge into.
    std::unordered_map<std::string, waiting_update*> open_updates_;
    bool scheduled_ = false;
    std::size_t merged_ = 0;
    bool reported_ = false;
    std::chrono::steady_clock::time_point last_report_{};
};

}  // namespace morvex::gateway::vault
