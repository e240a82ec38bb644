// A hub added by host and port, answered exactly once: at once when the address is dialled
// already or cannot be dialled, else when the hub is identified and judged, or after the timeout.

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
    if (clients_.count(key) != 0) {
        // Dialled already, whatever its state: the running client is left alone.
        MORVEX_LOG(warning, "veskonet manager: client key({}) already exists", key);
        answer->finish(true, "");
        return;
    }
    const auto made = make_client(host, port, "manually added");
    if (!made) {
        answer->finish(false, "");
        return;
    }
    // A suppressed address is dialled again like a new one: the arbitration judges it anew when
    // it identifies, and suppresses it again if it still loses.
    suppressed_.erase(key);
    pending_answers_[key].push_back(answer);
    answer->timer.expires_after(add_timeout_);
    answer->timer.async_wait(
        [self = shared_from_this(), key, answer, which = std::weak_ptr<client>(made)](const std::error_code& error) {
            if (error || answer->answered) {
                return;
            }
            MORVEX_LOG(warning, "veskonet manager: add_client key({}) timed out", key);
            auto& waiting = self->pending_answers_[key];
            std::erase(waiting, answer);
            if (waiting.empty()) {
                self->pending_answers_.erase(key);
            }
            // Only the client this addition made is taken back; a newer one of the key stays.
            if (const auto found = self->clients_.find(key);
                found != self->clients_.end() && found->second == which.lock()) {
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
