// The client-list sweep: settles ownership, refreshes the device lists of ready clients and
// restarts stopped ones with an exponential back-off.

#include <fmt/chrono.h>

#include "manager_detail.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/device/veskonet/backoff.hpp"
#include "morvex/device/veskonet/client.hpp"

namespace morvex::device::veskonet {

// Returns at once until the manager is started; otherwise it settles leftovers, ownership and
// suppressed addresses first, then walks every client once.
void manager::client_list_update() {
    if (!started_) {
        return;
    }
    remove_handover_leftovers();
    release_stale_hub_ownership();
    reconsider_suppressed_addresses();
    const auto now = std::chrono::steady_clock::now();
    // The loop walks a copy, so clients that the body forgets or that change meanwhile do not
    // disturb the iteration; the check that follows skips a key that is gone or now maps to
    // another hub.
    const auto walk = clients_;
    for (const auto& [key, hub] : walk) {
        if (clients_.count(key) == 0 || clients_.at(key) != hub) {
            continue;
        }
        if (hub->is_started()) {
            // Started but not ready yet: neither its list nor its back-off state is touched.
            if (!hub->is_ready()) {
                continue;
            }
            hub->update_list();
            // A connection that stayed ready for a while starts its retry count again; one that
            // accepts and drops keeps backing off.
            const auto since = ready_since_.find(key);
            if (since != ready_since_.end() && now - since->second >= default_stable_after) {
                failed_attempts_.erase(key);
                next_attempt_.erase(key);
            }
            continue;
        }
        // A stopped hub waits until its next attempt time; a key with no entry is started at once.
        if (const auto due = next_attempt_.find(key); due != next_attempt_.end() && due->second > now) {
            continue;
        }
        const std::uint64_t attempts = failed_attempts_.count(key) != 0 ? failed_attempts_.at(key) : 0;
        const auto origin = origins_.find(key);
        // A key of "new server" origin that never got a serial is forgotten, not restarted, once
        // its failures reach default_unidentified_retries.
        if (origin != origins_.end() && origin->second == "new server" && key_serials_.count(key) == 0 &&
            attempts >= default_unidentified_retries) {
            MORVEX_LOG(info, "veskonet manager: key({}) never identified a hub in {} attempts - dropping it", key,
                       attempts);
            forget_client(key);
            continue;
        }
        // The delay uses the count before this attempt, so the first start passes 0 and each later
        // one a count one higher.
        failed_attempts_[key] = attempts + 1;
        const auto delay =
            reconnect_delay(attempts, client_list_interval_, reconnect_backoff_factor_, reconnect_backoff_max_);
        next_attempt_[key] = now + delay;
        // Only retries are logged; the first start is silent.
        if (attempts >= 1) {
            MORVEX_LOG(debug, "veskonet manager: retrying key({}) after {} failed attempts, next in {}ms", key,
                       attempts, delay.count());
        }
        hub->start();
    }
}

}  // namespace morvex::device::veskonet
