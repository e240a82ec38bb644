// The manager's client table: additions, replacements, removals and the file written after them.

#include <map>

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/mqtt/checks.hpp"
#include "morvex/gateway/mqtt/client.hpp"
#include "morvex/gateway/mqtt/clients_file.hpp"
#include "morvex/gateway/mqtt/manager.hpp"
#include "mqtt/guarded.hpp"

namespace morvex::gateway::mqtt {

// The whole document is checked before any client is made, so an invalid document adds none of its
// clients. An empty client list counts as success.
bool manager::add_client(const nlohmann::json& document, bool persist) {
    if (!utils::is_client_config_valid_with_defaults(document, defaults_)) {
        MORVEX_LOG(warning, "invalid mqtt clients JSON format");
        return false;
    }
    auto all = utils::clients_from_json(document, defaults_);
    if (all.empty()) {
        MORVEX_LOG(info, "no mqtt clients found to add: skipping...");
        return true;
    }
    for (auto& settings : all) {
        MORVEX_LOG(info, "initializing mqtt client: name({}) from Json configuration", settings.name);
        // Each client gets a task of its own on the executor. mutable lets the task move its
        // settings on into on_add_client.
        asio::post(executor_, [self = shared_from_this(), settings = std::move(settings), persist]() mutable {
            run_guarded("add client", [&] { self->on_add_client(std::move(settings), persist); });
        });
    }
    return true;
}

// Returns before the removal runs; a name that is not in the table is only logged by
// on_remove_client.
void manager::remove_client(const std::string& name, bool persist) {
    asio::post(executor_, [self = shared_from_this(), name, persist] {
        run_guarded("remove client", [&] { self->on_remove_client(name, persist); });
    });
}

void manager::on_add_client(client_settings settings, bool persist) {
    // started_ is cleared at once by stop, while open_ is set and cleared only by tasks on the
    // executor, so both must hold for the table to be changed.
    if (!started_ || !open_) {
        MORVEX_LOG(warning, "not started");
        return;
    }
    const std::string name = settings.name;
    auto fresh = std::make_shared<mqtt::client>(name, settings.host, static_cast<std::uint32_t>(settings.port),
                                                settings.ssl, settings.username, settings.password);
    // The callback runs on the event loop: it only hands the news to the executor.
    std::weak_ptr<manager> weak_self = weak_from_this();
    // Weak pointers keep the connect callback from holding the manager or the client alive. When
    // either is gone, the news of the connection is dropped.
    std::weak_ptr<mqtt::client> weak_client = fresh;
    auto on_connect = [weak_self, weak_client, name] {
        auto self = weak_self.lock();
        auto connected = weak_client.lock();
        if (self && connected) {
            asio::post(self->executor_, [self, connected, name] {
                run_guarded("connection", [&] { self->on_client_connected(name, connected); });
            });
        }
    };
    // The new client is made and initialised before the one it replaces is touched, so a
    // failed replacement leaves the working client, and the file, as they were.
    if (!fresh->init(loop_, static_cast<mqtt::version>(settings.protocol_version), settings.clean_session,
                     settings.keep_alive, settings.reconnect_enable, settings.reconnect_min_delay,
                     settings.reconnect_max_delay, std::move(on_connect), {}, {})) {
        MORVEX_LOG(warning, "failed to init client name({})", name);
        return;
    }
    // A second client under the same name replaces the first: the old client is stopped and its
    // entry overwritten.
    if (const auto old = clients_.find(name); old != clients_.end()) {
        old->second.client->stop();
    }
    // up_to_date_connection starts at 0. on_client_connected or on_replay later sets it to the
    // connection that has had its replay, and only then does the client get live publications.
    clients_[name] = entry{std::move(fresh), std::move(settings), 0};
    client_count_.store(clients_.size());
    MORVEX_LOG(info, "client name({}) added", name);
    // Only additions asked to persist rewrite the file. The file then holds the whole table, not
    // just this entry.
    if (persist) {
        write_clients_file();
    }
}

void manager::on_remove_client(const std::string& name, bool persist) {
    if (!started_ || !open_) {
        return;
    }
    const auto found = clients_.find(name);
    if (found == clients_.end()) {
        MORVEX_LOG(warning, "unable to remove client name({}): not found", name);
        return;
    }
    // The client is stopped before its entry, and with it the table's reference, is dropped.
    found->second.client->stop();
    clients_.erase(found);
    client_count_.store(clients_.size());
    if (persist) {
        write_clients_file();
    }
}

void manager::write_clients_file() const {
    // Copying the settings into a map sorted by name gives the written file an order by client
    // name.
    std::map<std::string, client_settings> table;
    for (const auto& [name, entry] : clients_) {
        table.emplace(name, entry.settings);
    }
    // A failed write is only logged; the table in memory keeps the change, so the file lags behind
    // it until the next persisted change writes it.
    if (!common::json::write_file(clients_file_path_, utils::clients_to_json(table), false)) {
        MORVEX_LOG(warning, "failed to write mqtt clients to file({})", clients_file_path_.string());
        return;
    }
    MORVEX_LOG(info, "mqtt client file updated");
}

}  // namespace morvex::gateway::mqtt
