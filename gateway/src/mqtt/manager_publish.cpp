// The manager's publications: the live stream to every client, and the state of every device
// to a client that has just connected, before it gets any further live message.

#include <mutex>
#include <utility>

#include <asio/post.hpp>
#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/mqtt/client.hpp"
#include "morvex/gateway/mqtt/manager.hpp"
#include "mqtt/guarded.hpp"

namespace morvex::gateway::mqtt {

// Publications wait in one queue with at most one drain task posted: a burst of values wakes the
// executor once, and each client hands the batch to its event loop in one task. The drain task
// is marked taken as soon as it takes the queue, so a publication that comes later posts a task
// of its own behind anything posted meanwhile (a replay, for instance), as a post of its own would.
void manager::publish(const std::string& topic, const std::string& payload) {
    std::lock_guard<std::mutex> hold(publications_mutex_);
    publications_.emplace_back(topic, payload);
    if (!std::exchange(publications_posted_, true)) {
        asio::post(executor_,
                   [self = shared_from_this()] { run_guarded("publish", [&] { self->drain_publications(); }); });
    }
}

void manager::drain_publications() {
    messages batch;
    {
        std::lock_guard<std::mutex> hold(publications_mutex_);
        batch.swap(publications_);
        publications_posted_ = false;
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
        asio::post(self->executor_, [self, name, connected, connection, replay = std::move(replay)] {
            run_guarded("replay", [&] { self->on_replay(name, connected, connection, replay); });
        });
    });
}

void manager::on_replay(const std::string& name, const std::shared_ptr<mqtt::client>& connected,
                        std::uint64_t connection, const messages& replay) {
    if (!open_) {
        return;
    }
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
