/*
 * Runs the MQTT side of the gateway: a table of broker clients, a recurrent timer that restarts
 * clients that are down, and an event loop that carries their network work. The manager must be
 * owned by a shared pointer, since its tasks hold themselves through shared_from_this. start
 * starts the timer, posts the task that opens the table, starts the loop and then adds the clients
 * read from the clients file. stop only clears started_ and posts on_stop to the executor. on_stop
 * stops the timer and every client, empties and closes the table, and ends the loop.
 */
#include "morvex/gateway/mqtt/manager.hpp"

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/gateway/mqtt/checks.hpp"
#include "morvex/gateway/mqtt/client.hpp"
#include "morvex/gateway/mqtt/clients_file.hpp"
#include "morvex/gateway/mqtt/event_loop.hpp"
#include "mqtt/guarded.hpp"

namespace morvex::gateway::mqtt {

// clients_file_path_ is derived from the configured name, and defaults_ supplies every connection
// setting that a client entry in a document leaves out. The timer calls update_clients on each
// tick until on_stop stops it.
manager::manager(asio::any_io_executor executor, unsigned long max_number_drifts,
                 std::chrono::milliseconds min_interval, std::chrono::milliseconds update_interval,
                 const std::string& clients_file, int qos, bool retain, bool clean_session, const std::string& host,
                 std::chrono::seconds keep_alive, int port, int protocol_version, bool ssl, bool reconnect_enable,
                 std::chrono::milliseconds reconnect_min_delay, std::chrono::milliseconds reconnect_max_delay,
                 const std::string& username, const std::string& password)
    : executor_(std::move(executor)),
      clients_file_name_(clients_file),
      clients_file_path_(utils::get_mqtt_clients_file(clients_file)),
      qos_(qos),
      retain_(retain),
      defaults_{clean_session,    host, keep_alive,          port,
                protocol_version, ssl,  reconnect_enable,    reconnect_min_delay,
                reconnect_max_delay, username, password},
      // The configured minimum interval is the timer's grid, the update interval its minimum spacing.
      update_timer_(std::make_shared<common::recurrent_timer>(executor_, "mqtt client update", max_number_drifts,
                                                              min_interval, update_interval, false,
                                                              [this] { update_clients(); })),
      loop_(std::make_shared<event_loop>()) {}

manager::~manager() {
    // Normally the stop task has ended the loop already; a manager that was never stopped ends it here.
    started_ = false;
    loop_->stop();
    // join returns without waiting when called on the loop's own thread.
    loop_->join();
}

void manager::set_replay(replay_function replay) { replay_ = std::move(replay); }

bool manager::init() { return utils::load_clients_file(clients_file_path_, defaults_); }

// Returns false, changing nothing, when already started or when the timer fails to start.
// Otherwise the steps run in order: timer, open task, loop, then the clients from the file.
bool manager::start() {
    if (started_) {
        MORVEX_LOG(warning, "mqtt manager is already started");
        return false;
    }
    if (!update_timer_->start()) {
        MORVEX_LOG(warning, "failed to start update timer");
        return false;
    }
    started_ = true;
    // Posted first, so every addition below finds the table open.
    asio::post(executor_, [self = shared_from_this()] { self->open_ = true; });
    if (!loop_->start()) {
        MORVEX_LOG(warning, "failed to start mqtt event loop");
        // started_ is already true here, so this stop posts on_stop, which stops the timer and
        // ends the loop again.
        stop();
        return false;
    }
    return read_and_add_file_clients();
}

bool manager::read_and_add_file_clients() {
    nlohmann::json document;
    // Any false result from the read, the validity check or the addition stops the manager, so
    // start fails as a whole.
    if (!common::json::read_file(clients_file_path_, document, common::log_failures::except_missing)) {
        MORVEX_LOG(info, "unable to read mqtt client file({})", clients_file_path_.string());
        stop();
        return false;
    }
    if (!utils::is_client_config_valid(document)) {
        MORVEX_LOG(warning, "failed to add mqtt clients: invalid Json from configuration file");
        stop();
        return false;
    }
    // persist is false because these entries came from the file itself. A true result means the
    // additions were posted; each one can still fail later on the executor, and that failure is
    // only logged.
    if (!add_client(document, false)) {
        MORVEX_LOG(warning, "failed to add mqtt clients from configuration file");
        stop();
        return false;
    }
    MORVEX_LOG(info, "mqtt manager started");
    return true;
}

void manager::stop() {
    // exchange lets only the first of several stop calls post on_stop.
    if (!started_.exchange(false)) {
        return;
    }
    stop_executor();
    MORVEX_LOG(info, "mqtt manager stopped");
}

void manager::stop_executor() {
    asio::post(executor_, [self = shared_from_this()] { run_guarded("stop", [&] { self->on_stop(); }); });
}

void manager::on_stop() {
    // Runs after every message handed over before stop: those reach the brokers first, then each
    // client disconnects, and only then does the event loop end.
    update_timer_->stop();
    // Each client is stopped before the table drops it.
    for (auto& [name, entry] : clients_) {
        entry.client->stop();
    }
    clients_.clear();
    // The atomic count mirrors the table's size, here zero.
    client_count_.store(clients_.size());
    // With open_ false, add, remove, publish and replay tasks still queued on the executor do
    // nothing.
    open_ = false;
    loop_->stop();
    MORVEX_LOG(info, "mqtt manager clients update stopped");
}

void manager::update_clients() {
    // Clients that are down get another start on every tick. A failed start is only logged at
    // debug level and is retried on the next tick.
    if (!started_ || clients_.empty()) {
        return;
    }
    for (auto& [name, entry] : clients_) {
        if (!entry.client->started() && !entry.client->start()) {
            MORVEX_LOG(debug, "failed to start client name({})", name);
        }
    }
}

// Checks a document against the same rules as add_client, with defaults_ filling in missing
// fields. It posts nothing.
bool manager::is_partial_client_config_valid(const nlohmann::json& document) const {
    if (!utils::is_client_config_valid_with_defaults(document, defaults_)) {
        MORVEX_LOG(warning, "invalid mqtt clients JSON format");
        return false;
    }
    return true;
}

}  // namespace morvex::gateway::mqtt
