// A hub added by host and port, answered exactly once: when the hub is identified and judged,
// when the address turns out to be served already, or after the timeout.

#include <fmt/format.h>

#include "manager_detail.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/device/veskonet/client.hpp"

namespace morvex::device::veskonet {

namespace {

using common::loggable_text;

std::string served_elsewhere(const std::string& serial, const std::string& key) {
    return fmt::format("This Lumivane ({}) is already connected at {}.", loggable_text(serial), key);
}

}  // namespace

void manager::add_client(const std::string& host, std::uint16_t port, reply_function reply) {
    const auto key = client_key(host, port);
    auto answer = std::make_shared<pending_answer>(executor_, std::move(reply));
    if (!started_) {
        answer->finish(false, "");
        return;
    }
    if (const auto found = clients_.find(key); found != clients_.end()) {
        MORVEX_LOG(warning, "veskonet manager: client key({}) already exists", key);
        const auto& hub = *found->second;
        if (hub.is_ready()) {
            answer->finish(true, "");
            return;
        }
        if (!hub.is_started()) {
            // Backing off between attempts: not connected now.
            answer->finish(false, "");
            return;
        }
        // Still connecting or identifying: answered with its verdict, or by the timeout.
    } else {
        if (const auto gone = suppressed_.find(key); gone != suppressed_.end()) {
            const auto owner = owners_.find(gone->second.hub_serial);
            if (owner != owners_.end() && clients_.count(owner->second) != 0 &&
                clients_.at(owner->second)->is_ready()) {
                MORVEX_LOG(info, "veskonet manager: manually added client key({}) rejected, hub({}) is served by key({})",
                           key, loggable_text(gone->second.hub_serial), owner->second);
                answer->finish(false, served_elsewhere(gone->second.hub_serial, owner->second));
                return;
            }
        }
        if (!make_client(host, port, "manually added")) {
            answer->finish(false, "");
            return;
        }
    }
    pending_answers_[key].push_back(answer);
    answer->timer.expires_after(add_timeout_);
    answer->timer.async_wait([self = shared_from_this(), key, answer](const std::error_code& error) {
        if (error || answer->answered) {
            return;
        }
        MORVEX_LOG(warning, "veskonet manager: add_client key({}) timed out", key);
        auto& waiting = self->pending_answers_[key];
        std::erase(waiting, answer);
        if (waiting.empty()) {
            self->pending_answers_.erase(key);
        }
        if (const auto found = self->clients_.find(key); found != self->clients_.end()) {
            const auto hub = found->second;
            self->clients_.erase(found);
            self->origins_.erase(key);
            hub->stop(false);
        }
        answer->finish(false, "");
    });
}

void manager::answer_pending(const std::string& key, const std::string& serial, bool accepted) {
    const auto found = pending_answers_.find(key);
    if (found == pending_answers_.end()) {
        return;
    }
    const auto answers = std::move(found->second);
    pending_answers_.erase(found);
    for (const auto& answer : answers) {
        if (accepted) {
            MORVEX_LOG(info, "veskonet manager: manually added client key({}) is hub({})", key, loggable_text(serial));
            answer->finish(true, "");
            continue;
        }
        const auto owner = owners_.find(serial);
        const std::string served_by = owner != owners_.end() ? owner->second : "another address";
        MORVEX_LOG(info, "veskonet manager: manually added client key({}) rejected, hub({}) is served by key({})", key,
                   loggable_text(serial), served_by);
        answer->finish(false, served_elsewhere(serial, served_by));
    }
}

}  // namespace morvex::device::veskonet
