/*
 * Wraps one broker connection for callers on any thread. Every call that touches the library goes
 * through the event loop's thread: `run_sync` blocks until it has run, and `post` queues work
 * without waiting. `init` must come before `start`. `set_will` works only between the two.
 * `publish` and `subscribe` need `connected_`, which the session sets once the broker accepts the
 * connection. `stop` and the destructor end the session on the loop thread. Flags such as
 * `initialized_` and `started_` are read on the caller's side, while `connected_` and
 * `connection_count_` are changed on the loop thread.
 */
#include "morvex/gateway/mqtt/client.hpp"

#include <mosquitto.h>

#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/mqtt/event_loop.hpp"
#include "mqtt/client_checks.hpp"
#include "mqtt/client_id.hpp"
#include "mqtt/client_session.hpp"

namespace morvex::gateway::mqtt {

// Only stores the settings; nothing is checked until `init`.
client::client(const std::string& name, const std::string& host, std::uint32_t port, bool ssl,
               const std::string& username, const std::string& password)
    : name_(name), host_(host), port_(port), ssl_(ssl), username_(username), password_(password) {}

client::~client() {
    // `stop` does nothing unless `start` succeeded, so a client that was only initialized goes
    // straight to the session reset.
    stop();
    if (session_ && loop_) {
        // The library's client and the socket watch belong to the loop's thread.
        loop_->run_sync([this] { session_.reset(); });
    }
}

// The checks run in order and the first failure returns false with no field stored. Once they
// pass, the settings are stored before the session is built. If building it fails, `initialized_`
// stays false and a later `init` may try again with new settings.
bool client::init(const std::shared_ptr<event_loop>& loop, mqtt::version version, bool clean_session,
                  std::chrono::seconds keep_alive, bool reconnect_enable, std::chrono::milliseconds reconnect_min_delay,
                  std::chrono::milliseconds reconnect_max_delay, connect_callback on_connect,
                  disconnect_callback on_disconnect, message_callback on_message) {
    if (initialized_) {
        MORVEX_LOG(warning, "client name({}) already initialized: skipping...", name_);
        return false;
    }
    if (!loop) {
        MORVEX_LOG(warning, "event loop cannot be null");
        return false;
    }
    if (!check_parameters(name_, host_, port_, username_, password_) || !check_version(name_, version) ||
        !check_reconnect_delays(name_, reconnect_min_delay, reconnect_max_delay)) {
        return false;
    }
    // The value may differ from the argument: for example, 3 s comes back as
    // `client::min_keep_alive`.
    const auto effective_keep_alive = checked_keep_alive(name_, keep_alive);
    if (!effective_keep_alive) {
        return false;
    }
    version_ = version;
    clean_session_ = clean_session;
    keep_alive_ = *effective_keep_alive;
    reconnect_enable_ = reconnect_enable;
    reconnect_min_delay_ = reconnect_min_delay;
    reconnect_max_delay_ = reconnect_max_delay;
    on_connect_ = std::move(on_connect);
    on_disconnect_ = std::move(on_disconnect);
    on_message_ = std::move(on_message);
    // The identifier is made once and then kept, so a retried `init` reuses it.
    if (client_id_.empty()) {
        client_id_ = make_client_id();
    }

    bool created = false;
    // `loop` and `created` are captured by reference, which holds only because `run_sync` waits. A
    // session whose `create` fails is destroyed inside the lambda, on the loop thread.
    loop->run_sync([this, &loop, &created] {
        auto fresh = std::make_unique<session>(*this, loop->context());
        created = fresh->create();
        if (created) {
            session_ = std::move(fresh);
        }
    });
    if (!created) {
        return false;
    }
    // `loop_` is set only on success, so the destructor's reset runs only for a session that was
    // built.
    loop_ = loop;
    initialized_ = true;
    MORVEX_LOG(info, "MQTT client name({}) initialized for {}:{}", name_, host_, port_);
    return true;
}

// Returns true when already started. `begin` in the session starts an asynchronous attempt and
// returns success, so true here does not mean connected. `connected_` turns true later, in the
// library's connect callback.
bool client::start() {
    if (!initialized_) {
        MORVEX_LOG(warning, "client name({}) not initialized", name_);
        return false;
    }
    if (started_) {
        MORVEX_LOG(warning, "client name({}) already started: skipping...", name_);
        return true;
    }
    MORVEX_LOG(info, "starting MQTT client name({})", name_);
    int rc = MOSQ_ERR_SUCCESS;
    loop_->run_sync([this, &rc] { rc = session_->begin(); });
    if (rc != MOSQ_ERR_SUCCESS) {
        MORVEX_LOG(warning, "failed to connect MQTT client name({}): error code {}", name_, rc);
        return false;
    }
    started_ = true;
    MORVEX_LOG(info, "started MQTT client name({})", name_);
    return true;
}

void client::stop() {
    if (!initialized_ || !started_) {
        return;
    }
    MORVEX_LOG(info, "stopping MQTT client name({})", name_);
    int rc = MOSQ_ERR_SUCCESS;
    // `end` cancels the timers and any pending reconnect, sends DISCONNECT when a socket is open,
    // and calls `on_disconnect` if the client was connected.
    loop_->run_sync([this, &rc] { rc = session_->end(); });
    if (rc != MOSQ_ERR_SUCCESS) {
        MORVEX_LOG(warning, "disconnect returned error code {} for client name({})", rc, name_);
    }
    // Cleared even when the disconnect reported an error, so `start` can run again.
    started_ = false;
    connected_ = false;
    MORVEX_LOG(info, "stopped MQTT client name({})", name_);
}

// Not tied to any connection: it is sent on whichever connection is up when the task runs.
bool client::publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
    return queue_publish(std::nullopt, topic, payload, qos, retain);
}

// `connection` is a value of `connection_count_`, which rises by one each time the broker accepts
// a connection. A message for an older value is dropped.
bool client::publish_on_connection(std::uint64_t connection, const std::string& topic, const std::string& payload,
                                   int qos, bool retain) {
    return queue_publish(connection, topic, payload, qos, retain);
}

// An unconnected client is logged only at debug level here, unlike the warning in
// `is_subscribable`.
bool client::is_publishable() const {
    if (!initialized_) {
        MORVEX_LOG(warning, "client name({}) not initialized", name_);
        return false;
    }
    if (!connected_) {
        MORVEX_LOG(debug, "client name({}) not connected", name_);
        return false;
    }
    return true;
}

// True means only that the message was queued. When the task runs, the session drops it unless it
// is in the connected phase, and a failed library publish is only traced. For example, a caller
// holding connection 3 whose client reconnects before the task runs sees the count at 4, and the
// message is dropped.
bool client::queue_publish(std::optional<std::uint64_t> connection, const std::string& topic,
                           const std::string& payload, int qos, bool retain) {
    if (!is_publishable()) {
        return false;
    }
    MORVEX_LOG(trace, "client name({}) publishing to topic({}): payload length({}), qos({}), retain({})", name_, topic,
               payload.size(), qos, retain);
    // The connection count moves on the loop thread, so the check there sees every reconnection
    // that happened before the send.
    loop_->post([self = shared_from_this(), connection, topic, payload, qos, retain] {
        if (connection && self->connection_count_.load() != *connection) {
            MORVEX_LOG(trace, "client name({}) dropped a message to topic({}) for a replaced connection", self->name_,
                       topic);
            return;
        }
        self->session_->send(topic, payload, qos, retain);
    });
    return true;
}

// The check and the send cover the whole batch in one task, so either every message goes on the
// named connection or none does.
bool client::publish_all_on_connection(std::uint64_t connection,
                                       std::vector<std::pair<std::string, std::string>> messages, int qos,
                                       bool retain) {
    if (!is_publishable()) {
        return false;
    }
    MORVEX_LOG(trace, "client name({}) publishing {} messages, qos({}), retain({})", name_, messages.size(), qos,
               retain);
    loop_->post([self = shared_from_this(), connection, messages = std::move(messages), qos, retain] {
        if (self->connection_count_.load() != connection) {
            MORVEX_LOG(trace, "client name({}) dropped {} messages for a replaced connection", self->name_,
                       messages.size());
            return;
        }
        for (const auto& [topic, payload] : messages) {
            self->session_->send(topic, payload, qos, retain);
        }
    });
    return true;
}

// Durations are written as plain counts: keep-alive in seconds and delays in milliseconds. The
// version is written as its protocol level. Before `init`, the fields hold whatever values they
// had from construction.
nlohmann::json client::to_json() const {
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = name_;
    entry["host"] = host_;
    entry["port"] = port_;
    entry["ssl"] = ssl_;
    entry["username"] = username_;
    entry["password"] = password_;
    entry["protocol_version"] = static_cast<unsigned>(version_);
    entry["clean_session"] = clean_session_;
    entry["keep_alive"] = keep_alive_.count();
    entry["reconnect"] = {{"enable", reconnect_enable_},
                          {"min_delay", reconnect_min_delay_.count()},
                          {"max_delay", reconnect_max_delay_.count()}};
    return entry;
}

// Has no result: a refusal or a library failure is only logged.
void client::set_will(const std::string& topic, const std::string& payload, int qos, bool retain) {
    if (!initialized_) {
        MORVEX_LOG(warning, "client name({}) not initialized", name_);
        return;
    }
    if (started_) {
        MORVEX_LOG(warning, "client name({}) cannot set will after client has started", name_);
        return;
    }
    int rc = MOSQ_ERR_SUCCESS;
    // The library keeps its own copies of topic and payload.
    loop_->run_sync([&] { rc = session_->set_will(topic, payload, qos, retain); });
    if (rc != MOSQ_ERR_SUCCESS) {
        MORVEX_LOG(warning, "client name({}) failed to set will: error code {}", name_, rc);
        return;
    }
    MORVEX_LOG(info, "MQTT client name({}) will set: topic={}, qos={}, retain={}", name_, topic, qos, retain);
}

// Subscriptions need a connection the broker has accepted.
bool client::is_subscribable() const {
    if (!initialized_) {
        MORVEX_LOG(warning, "client name({}) not initialized", name_);
        return false;
    }
    if (!connected_) {
        MORVEX_LOG(warning, "client name({}) not connected", name_);
        return false;
    }
    return true;
}

// True means the library accepted the request, not that the broker granted it; no acknowledgement
// is awaited here.
bool client::subscribe(const std::string& topic, int qos) {
    if (!is_subscribable()) {
        return false;
    }
    int rc = MOSQ_ERR_SUCCESS;
    loop_->run_sync([&] { rc = session_->subscribe(topic, qos); });
    if (rc != MOSQ_ERR_SUCCESS) {
        MORVEX_LOG(warning, "client name({}) failed to subscribe to topic({}): error code {}", name_, topic, rc);
        return false;
    }
    MORVEX_LOG(info, "client name({}) subscribed to topic({}) with qos({})", name_, topic, qos);
    return true;
}

// Like `subscribe`, the result comes from the library queueing the request.
bool client::unsubscribe(const std::string& topic) {
    if (!is_subscribable()) {
        return false;
    }
    int rc = MOSQ_ERR_SUCCESS;
    loop_->run_sync([&] { rc = session_->unsubscribe(topic); });
    if (rc != MOSQ_ERR_SUCCESS) {
        MORVEX_LOG(warning, "client name({}) failed to unsubscribe from topic({}): error code {}", name_, topic, rc);
        return false;
    }
    MORVEX_LOG(info, "client name({}), unsubscribed from topic({})", name_, topic);
    return true;
}

}  // namespace morvex::gateway::mqtt
