// Which of the addresses that reach one hub serves it: the owner publishes, a preferred standby
// takes over once ready, the others are suppressed until the owner's link fails or they would
// be preferred.

#include <fmt/format.h>

#include "manager_detail.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/device/veskonet/addresses.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/veskonet/utils/interface.hpp"

namespace morvex::device::veskonet {

namespace {

using common::loggable_text;

// A connection counts as direct only when both its peer and its local address are link-local.
bool direct_of(const client& hub) { return is_direct_link(hub.peer_address(), hub.local_address()); }

}  // namespace

// Stores the serial, host and port so that reconsider_suppressed_addresses can dial the address
// again later. A key with no client records nothing.
void manager::suppress(const std::string& key, const std::string& serial) {
    const auto found = clients_.find(key);
    if (found == clients_.end()) {
        return;
    }
    suppressed_[key] = {serial, found->second->host(), found->second->port()};
}

// A stale report gives rejected: the client has expired, or another client has replaced it under
// this key. If the key earlier reached a different serial, that hub's claims are dropped before
// arbitration.
unsigned manager::on_identified(const std::string& key, const std::weak_ptr<client>& which,
                                const std::string& serial) {
    const auto hub = which.lock();
    const auto found = clients_.find(key);
    if (!hub || found == clients_.end() || found->second != hub) {
        return client::rejected;
    }
    const auto previous = key_serials_.find(key);
    if (previous != key_serials_.end() && previous->second != serial) {
        drop_claims_of(key, previous->second);
    }
    key_serials_[key] = serial;
    const unsigned verdict = arbitrate_hub(serial, key);
    answer_pending(key, serial, verdict != client::rejected);
    if (verdict == client::rejected) {
        forget_client(key);
    } else if (accepted_.insert(key).second) {
        persist_clients();
    }
    return verdict;
}

void manager::drop_claims_of(const std::string& key, const std::string& serial) {
    MORVEX_LOG(info, "veskonet manager: key({}) now reaches another hub than hub({}) - dropping its claims", key,
               loggable_text(serial));
    // The owner and standby entries are removed only when they point at this key, since another
    // address may hold the claim for that serial.
    if (const auto owner = owners_.find(serial); owner != owners_.end() && owner->second == key) {
        owners_.erase(owner);
        unready_sweeps_.erase(serial);
    }
    if (const auto waiting = standby_.find(serial); waiting != standby_.end() && waiting->second == key) {
        standby_.erase(waiting);
    }
    // Whatever is still stored for the old hub under this address's tag goes.
    if (const auto hub = clients_.find(key); hub != clients_.end()) {
        vault_.remove_device(serial, morvex::veskonet::make_lumivane_interface(hub->second->host(), hub->second->port()));
    }
}

// Returns owner when the serial has no owner, when the owner's client is gone, or when this key
// already owns the serial. Otherwise it returns standby when the challenger beats any existing
// standby and either the incumbent is down or the challenger is preferred. Every other case is
// rejected and the key is suppressed.
unsigned manager::arbitrate_hub(const std::string& serial, const std::string& key) {
    if (serial.empty()) {
        // Nothing tells two hubs without a serial apart: each one serves, and none is recorded
        // where it would be taken for another.
        return client::owner_verdict;
    }
    const auto drop_standby_of = [this, &key](const std::string& hub_serial) {
        const auto waiting = standby_.find(hub_serial);
        if (waiting == standby_.end()) {
            return;
        }
        const std::string other = waiting->second;
        standby_.erase(waiting);
        const auto found = clients_.find(other);
        if (other == key || found == clients_.end()) {
            return;
        }
        // A dropped standby is stopped and suppressed, so it can be dialled again when needed.
        MORVEX_LOG(info, "veskonet manager: key({}) serves hub({}) - dropping standby key({})", key,
                   loggable_text(hub_serial), other);
        suppress(other, hub_serial);
        found->second->stop(false);
        forget_client(other);
    };
    const auto owner = owners_.find(serial);
    // For example, if owners_[S] is a:1 and a:1 is no longer in clients_, a report from b:2 takes
    // ownership at once.
    if (owner == owners_.end() || (owner->second != key && clients_.count(owner->second) == 0) ||
        owner->second == key) {
        // The unready-sweep count restarts only when ownership changes hands, so an owner that
        // confirms itself again keeps its count.
        if (owner == owners_.end() || owner->second != key) {
            unready_sweeps_.erase(serial);
        }
        drop_standby_of(serial);
        owners_[serial] = key;
        suppressed_.erase(key);
        return client::owner_verdict;
    }
    const std::string incumbent = owner->second;
    const auto challenger = clients_.find(key);
    if (challenger == clients_.end()) {
        return client::rejected;
    }
    // At this point the incumbent is in clients_, because the first branch took every case where
    // it was missing.
    const auto& incumbent_client = *clients_.at(incumbent);
    const auto& challenger_client = *challenger->second;
    const bool direct_challenger = direct_of(challenger_client);
    const bool direct_incumbent = direct_of(incumbent_client);

    // One standby per serial at most. The challenger must beat the existing standby; a tie, such
    // as the same address, keeps the standby and rejects the challenger.
    if (const auto waiting = standby_.find(serial);
        waiting != standby_.end() && waiting->second != key && clients_.count(waiting->second) != 0) {
        const std::string other = waiting->second;
        const auto& standing = *clients_.at(other);
        if (!is_preferred_address(challenger_client.host(), direct_challenger, standing.host(), direct_of(standing))) {
            MORVEX_LOG(info,
                       "veskonet manager: key({}) is hub({}) but key({}) is already standing by and is preferred - "
                       "dropping it",
                       key, loggable_text(serial), other);
            suppress(key, serial);
            return client::rejected;
        }
        MORVEX_LOG(info, "veskonet manager: key({}) outranks standby key({}) for hub({}) - dropping the standby", key,
                   other, loggable_text(serial));
        suppress(other, serial);
        standby_.erase(waiting);
        clients_.at(other)->stop(false);
        forget_client(other);
    }
    MORVEX_LOG(info,
               "veskonet manager: hub({}) arbitration - challenger key({}) peer({}) local({}) direct({}) vs incumbent "
               "key({}) peer({}) local({}) direct({})",
               loggable_text(serial), key, challenger_client.peer_address(), challenger_client.local_address(),
               direct_challenger, incumbent, incumbent_client.peer_address(), incumbent_client.local_address(),
               direct_incumbent);
    // When the incumbent's link is down, the challenger stands by without the preference check.
    if (!incumbent_client.is_started()) {
        MORVEX_LOG(info, "veskonet manager: hub({}) incumbent key({}) link is down - key({}) takes over",
                   loggable_text(serial), incumbent, key);
    } else if (!is_preferred_address(challenger_client.host(), direct_challenger, incumbent_client.host(),
                                     direct_incumbent)) {
        MORVEX_LOG(info, "veskonet manager: key({}) is hub({}) already served by preferred key({}) - dropping it", key,
                   loggable_text(serial), incumbent);
        suppress(key, serial);
        return client::rejected;
    }
    MORVEX_LOG(info, "veskonet manager: key({}) is hub({}) and is preferred over key({}) - standing by to take over",
               key, loggable_text(serial), incumbent);
    // The standby does not publish yet; promote_pending_owner hands the hub over once this client
    // is ready.
    standby_[serial] = key;
    suppressed_.erase(key);
    return client::standby_verdict;
}

// Does nothing until the standby is ready. A standby whose client has gone is discarded and the
// current owner stays.
void manager::promote_pending_owner(const std::string& serial) {
    const auto waiting = standby_.find(serial);
    if (waiting == standby_.end()) {
        return;
    }
    const std::string successor = waiting->second;
    const auto found = clients_.find(successor);
    if (found == clients_.end()) {
        standby_.erase(waiting);
        return;
    }
    const auto next = found->second;
    if (!next->is_ready()) {
        return;
    }
    standby_.erase(waiting);
    if (const auto owner = owners_.find(serial); owner != owners_.end() && owner->second != successor) {
        const std::string previous = owner->second;
        if (const auto old = clients_.find(previous); old != clients_.end()) {
            const auto old_client = old->second;
            MORVEX_LOG(info, "veskonet manager: hub({}) handing over from key({}) to key({})", loggable_text(serial),
                       previous, successor);
            // Devices only the old owner sees would stay in the vault with nobody to update them;
            // the new owner's events may still be on their way, so they are looked at next sweep.
            if (old_client->is_owner() && old_client->is_identified()) {
                std::set<std::string> unseen;
                // Unseen devices are those the old owner has as connected and the successor does
                // not.
                for (const auto& device : old_client->connected_serials()) {
                    if (!next->is_connected(device)) {
                        unseen.insert(device);
                    }
                }
                if (!unseen.empty()) {
                    handover_leftovers_[serial] = {successor, std::move(unseen)};
                    handover_leftovers_waited_.erase(serial);
                }
            }
            // The old owner stops with handing_over set, so it leaves its vault entries in place
            // for the successor. It is suppressed so that it can be dialled again later.
            suppress(previous, serial);
            old_client->set_owner(false);
            old_client->stop(true);
            forget_client(previous);
        }
    }
    owners_[serial] = successor;
    suppressed_.erase(successor);
    unready_sweeps_.erase(serial);
    // The owner flag must be set before publish_all, because only an owner publishes.
    next->set_owner(true);
    next->publish_all();
}

void manager::remove_handover_leftovers() {
    // The map is moved out and cleared. Entries that must still wait are put back into the
    // now-empty map. After a hand-over, the first call here only marks the serial as waited and
    // re-queues it; the second call removes the devices the successor still does not see.
    const auto leftovers = std::move(handover_leftovers_);
    handover_leftovers_.clear();
    for (const auto& [serial, entry] : leftovers) {
        const auto owner = owners_.find(serial);
        const auto found = clients_.find(entry.first);
        // The entry is dropped when ownership has changed again or the successor's client is gone.
        if (owner == owners_.end() || owner->second != entry.first || found == clients_.end()) {
            handover_leftovers_waited_.erase(serial);
            continue;
        }
        // A sweep may come right after the hand-over, before the new owner's device events:
        // the leftovers wait one whole sweep interval first.
        if (handover_leftovers_waited_.insert(serial).second) {
            handover_leftovers_[serial] = entry;
            continue;
        }
        handover_leftovers_waited_.erase(serial);
        const auto tag = morvex::veskonet::make_veskonet_interface(serial);
        for (const auto& device : entry.second) {
            if (!found->second->is_connected(device)) {
                MORVEX_LOG(info, "veskonet manager: hub({}) device({}) is gone since the hand-over - removing it",
                           loggable_text(serial), loggable_text(device));
                vault_.remove_device(device, tag);
            }
        }
    }
}

// release_ownership withdraws what the owner published. The claim is erased even when no client is
// left for the key.
void manager::give_up_claim(const std::string& serial) {
    const auto owner = owners_.find(serial);
    if (owner == owners_.end()) {
        return;
    }
    if (const auto found = clients_.find(owner->second); found != clients_.end()) {
        found->second->release_ownership();
    }
    owners_.erase(owner);
}

// A ready owner resets its count. An owner whose client is gone is released at once. An unready
// owner is released on its fifth consecutive unready sweep: counts 1 to 4 are skipped and 5
// releases it.
void manager::release_stale_hub_ownership() {
    std::vector<std::string> released;
    // Iterates a copy, because give_up_claim erases from owners_.
    const auto claims = owners_;
    for (const auto& [serial, key] : claims) {
        const auto found = clients_.find(key);
        std::string reason;
        if (found != clients_.end() && found->second->is_ready()) {
            unready_sweeps_.erase(serial);
            continue;
        }
        if (found == clients_.end()) {
            reason = "is gone";
        } else {
            const auto count = ++unready_sweeps_[serial];
            if (count <= 4) {
                continue;
            }
            reason = fmt::format("unready for {} sweeps", count);
        }
        MORVEX_LOG(info, "veskonet manager: hub({}) owner key({}) {} - releasing its claim", loggable_text(serial), key,
                   reason);
        give_up_claim(serial);
        unready_sweeps_.erase(serial);
        released.push_back(serial);
        // Suppressions tied to the released serial are cleared, so those addresses no longer wait
        // on the old owner.
        for (auto it = suppressed_.begin(); it != suppressed_.end();) {
            it = it->second.hub_serial == serial ? suppressed_.erase(it) : std::next(it);
        }
    }
    // Promotion runs after the loop, once every stale claim is gone.
    for (const auto& serial : released) {
        promote_pending_owner(serial);
    }
    if (!released.empty()) {
        // The reload of both client files is queued rather than run inside this sweep.
        queue([](manager& self) {
            self.load_clients_from(self.primary_clients_file_);
            self.load_clients_from(self.secondary_clients_file_);
        });
    }
}

// Skips serials that have a standby and owners that are started but still in the handshake. A down
// owner causes every suppressed address of its serial to be redialled; a ready owner causes only
// the addresses preferred over it to be redialled.
void manager::reconsider_suppressed_addresses() {
    std::map<std::string, std::pair<std::string, std::uint16_t>> redials;
    for (const auto& [serial, key] : owners_) {
        const auto found = clients_.find(key);
        if (found == clients_.end() || standby_.count(serial) != 0) {
            continue;
        }
        const auto& owner = *found->second;
        if (owner.is_started() && !owner.is_ready()) {
            continue;
        }
        const bool down = !owner.is_started();
        // A down owner counts as not direct, and its tier is only used in the log.
        const bool direct_owner = down ? false : direct_of(owner);
        const unsigned owner_tier = address_tier(owner.host(), direct_owner);
        for (const auto& [suppressed_key, entry] : suppressed_) {
            if (entry.hub_serial != serial) {
                continue;
            }
            const bool direct = probe_direct_link(entry.host, entry.port);
            const unsigned tier = address_tier(entry.host, direct);
            if (down) {
                MORVEX_LOG(info, "veskonet manager: hub({}) owner key({}) link is down - dialling key({}) again",
                           loggable_text(serial), key, suppressed_key);
                redials[suppressed_key] = {entry.host, entry.port};
            } else if (is_preferred_address(entry.host, direct, owner.host(), direct_owner)) {
                MORVEX_LOG(info,
                           "veskonet manager: hub({}) owner key({}) is tier({}) but key({}) would be tier({}) and is "
                           "preferred - dialling it again",
                           loggable_text(serial), key, owner_tier, suppressed_key, tier);
                redials[suppressed_key] = {entry.host, entry.port};
            }
        }
    }
    // Redials are collected first so that suppressed_ is not erased while it is being iterated.
    for (const auto& [key, address] : redials) {
        suppressed_.erase(key);
        make_client(address.first, address.second, "reconsidered");
    }
}

}  // namespace morvex::device::veskonet
