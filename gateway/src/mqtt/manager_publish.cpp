// The manager's publications: the live stream to every client, and the state of every device
// to a client that has just connected, before it gets any further live message.

#include <algorithm>
#include <mutex>
#include <utility>

#include <asio/post.hpp>
#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/mqtt/client.hpp"
#include "morvex/gateway/mqtt/manager.hpp"
#include "mqtt/guarded.hpp"

namespace morvex::gateway::mqtt {

// Publications wait in one queue for the update timer's tick (2 a second on the defaults), which
// hands them to every client in one batch: a stream of values wakes neither the executor nor the
// event loop per message. While a device's values wait, newer values of the same topic replace
// them (the broker keeps only the newest retained value anyway); its events and meta messages
// are never merged, and a value after one of them waits on its own, so their order stands.
void manager::publish(const std::string& topic, const std::string& payload) {
    if (!started_) {
        return;
    }
    const auto slash = topic.find('/');
    const bool is_values = topic.compare(0, slash, "values") == 0;
    const std::string serial = slash == std::string::npos ? std::string() : topic.substr(slash + 1);
    std::lock_guard<std::mutex> hold(publications_mutex_);
    if (is_values) {
        const auto waiting = waiting_values_.find(topic);
        if (waiting != waiting_values_.end() && waiting->second >= publications_taken_) {
            publications_[waiting->second - publications_taken_].second = payload;
            return;
        }
        waiting_values_.insert_or_assign(topic, publications_taken_ + publications_.size());
    } else {
        waiting_values_.erase("values/" + serial);
    }
    publications_.emplace_back(topic, payload);
}

std::uint64_t manager::publication_mark() {
    std::lock_guard<std::mutex> hold(publications_mutex_);
    return publications_taken_ + publications_.size();
}

void manager::drain_publications(std::uint64_t upto) {
    messages batch;
    {
        std::lock_guard<std::mutex> hold(publications_mutex_);
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(publications_.size(), upto > publications_taken_ ? upto - publications_taken_ : 0));
        batch.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            batch.push_back(std::move(publications_.front()));
            publications_.pop_front();
        }
        publications_taken_ += count;
        if (publications_.empty()) {
            waiting_values_.clear();
        }
    }
    if (!open_ || batch.empty()) {
        return;
    }
    if (batch.size() == 1) {
        on_publish(batch.front().first, batch.front().second);
        return;
    }
    for (auto& [name, entry] : clients_) {
        // As in on_publish: only a connection that has had its replay gets live messages.
        const auto connection = entry.client->connection_count();
        if (connection != entry.up_to_date_connection) {
            continue;
        }
        messages addressed;
        addressed.reserve(batch.size());
        for (const auto& [topic, payload] : batch) {
            addressed.emplace_back(fmt::format("{}/{}", name, topic), payload);
        }
        if (!entry.client->publish_all_on_connection(connection, std::move(addressed), qos_, retain_)) {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                MORVEX_LOG(trace, "failed to publish for client name({})", name);
            }
        }
    }
}

void manager::on_publish(const std::string& topic, const std::string& payload) {
    if (!open_) {
        return;
    }
    for (auto& [name, entry] : clients_) {
        // A connection still waiting for its replay would learn of values before their device; so
        // would a newer one that replaces this one before the message goes out.
        const auto connection = entry.client->connection_count();
        if (connection != entry.up_to_date_connection) {
            continue;
        }
        if (!entry.client->publish_on_connection(connection, fmt::format("{}/{}", name, topic), payload, qos_,
                                                 retain_)) {
            MORVEX_LOG(trace, "failed to publish for client name({})", name);
        }
    }
}

void manager::on_client_connected(const std::string& name, const std::shared_ptr<mqtt::client>& connected) {
    if (!open_) {
        return;
    }
    const auto found = clients_.find(name);
    if (found == clients_.end() || found->second.client != connected) {
        return;
    }
    const auto connection = connected->connection_count();
    if (!replay_) {
        found->second.up_to_date_connection = connection;
        return;
    }
    replay_([self = shared_from_this(), name, connected, connection](messages replay) {
        // What was published before the replay was built is in it; what comes later goes to
        // this connection after it.
        const auto mark = self->publication_mark();
        asio::post(self->executor_, [self, name, connected, connection, mark, replay = std::move(replay)] {
            run_guarded("replay", [&] { self->on_replay(name, connected, connection, mark, replay); });
        });
    });
}

void manager::on_replay(const std::string& name, const std::shared_ptr<mqtt::client>& connected,
                        std::uint64_t connection, std::uint64_t mark, const messages& replay) {
    if (!open_) {
        return;
    }
    // The older publications go out first, to the clients already up to date.
    drain_publications(mark);
    const auto found = clients_.find(name);
    // A replaced client, or a newer connection, gets a replay of its own.
    if (found == clients_.end() || found->second.client != connected || connected->connection_count() != connection) {
        return;
    }
    for (const auto& [topic, payload] : replay) {
        if (!connected->publish_on_connection(connection, fmt::format("{}/{}", name, topic), payload, qos_, retain_)) {
            MORVEX_LOG(trace, "failed to publish for client name({})", name);
        }
    }
    found->second.up_to_date_connection = connection;
    MORVEX_LOG(debug, "client name({}) received the state of every device ({} messages)", name, replay.size());
}

}  // namespace morvex::gateway::mqtt
