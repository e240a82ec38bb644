#pragma once

// The set of configured MQTT broker clients: publishes every message the vault hands it through
// all of them, and keeps the clients file in line with the clients added and removed at run time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/mqtt/client_settings.hpp"

namespace morvex::common {
class recurrent_timer;
}  // namespace morvex::common

namespace morvex::gateway::mqtt {

class client;
class event_loop;

// Every change of the client table and every publication runs on the executor (one thread);
// the public operations only post there, except init and start, which run on the caller's
// thread before anything else. The broker connections do their network work on one event loop
// of the manager's own. Always made with std::make_shared; stop before the last owner lets go.
class manager : public std::enable_shared_from_this<manager> {
public:
    // Topic and payload pairs, relative to a client, in publishing order.
    using messages = std::vector<std::pair<std::string, std::string>>;
    // Builds the messages that bring a newly connected client up to date with every stored
    // device and hands them to deliver, on any thread, later.
    using replay_function = std::function<void(std::function<void(messages)> deliver)>;

    manager(asio::any_io_executor executor, unsigned long max_number_drifts, std::chrono::milliseconds min_interval,
            std::chrono::milliseconds update_interval, const std::string& clients_file, int qos, bool retain,
            bool clean_session, const std::string& host, std::chrono::seconds keep_alive, int port,
            int protocol_version, bool ssl, bool reconnect_enable, std::chrono::milliseconds reconnect_min_delay,
            std::chrono::milliseconds reconnect_max_delay, const std::string& username, const std::string& password);
    ~manager();
    manager(const manager&) = delete;
    manager& operator=(const manager&) = delete;

    // Where a client that has just connected gets the state of every device; set before start.
    // Without one, a connected client is served the live stream at once.
    void set_replay(replay_function replay);

    // Makes sure the clients file exists and passes its check (repairing it, the old content kept
    // as "<file>.bak"). False when it cannot be created, read back or repaired.
    bool init();
    // Starts the update timer and the event loop, then adds the clients of the file. False, and
    // the manager stopped, when the file cannot be read or fails the strict check.
    bool start();
    // Lets the messages already handed over go out, then disconnects every client and stops the
    // event loop, in that order, on the executor. Safe to repeat.
    void stop();

    // Checks the document against the defaults and posts one addition per client entry; false
    // only when the check fails. With persist each successful addition rewrites the file.
    bool add_client(const nlohmann::json& document, bool persist);
    // Posts the removal of one client.
    void remove_client(const std::string& name, bool persist);
    // Posts the publication of the topic (under every client's name) and payload.
    void publish(const std::string& topic, const std::string& payload);
    // Whether any broker client is in the table; from any thread. Without one, nothing needs
    // to be built for publication.
    bool has_clients() const { return client_count_.load() != 0; }
    // The check of an add request with the defaults.
    bool is_partial_client_config_valid(const nlohmann::json& document) const;

private:
    // One client of the table with the settings it was made from.
    struct entry {
        std::shared_ptr<mqtt::client> client;
        client_settings settings;
        // The connection (by the client's count) that has received the state of every device;
        // until it matches, live messages would reach the broker before the devices they describe.
        std::uint64_t up_to_date_connection = 0;
    };

    void update_clients();
    void stop_executor();
    void on_stop();
    void on_add_client(client_settings settings, bool persist);
    void on_remove_client(const std::string& name, bool persist);
    void on_publish(const std::string& topic, const std::string& payload);
    // Runs the publications that wait, as one batch: each client gets them in one hand-over.
    void drain_publications();
    void on_client_connected(const std::string& name, const std::shared_ptr<mqtt::client>& connected);
    void on_replay(const std::string& name, const std::shared_ptr<mqtt::client>& connected, std::uint64_t connection,
                   const messages& replay);
    void write_clients_file() const;
    bool read_and_add_file_clients();

    asio::any_io_executor executor_;
    std::string clients_file_name_;
    std::filesystem::path clients_file_path_;
    int qos_;
    bool retain_;
    client_defaults defaults_;
    std::atomic<bool> started_{false};
    // Executor side: the table takes work until the stop task has run.
    bool open_ = false;
    std::shared_ptr<common::recurrent_timer> update_timer_;
    std::unordered_map<std::string, entry> clients_;
    // The table's size, for has_clients; written by the executor with the table.
    std::atomic<std::size_t> client_count_{0};
    std::shared_ptr<event_loop> loop_;
    replay_function replay_;
    // Publications waiting for the executor, in order; one drain task at a time carries them.
    std::mutex publications_mutex_;
    messages publications_;
    bool publications_posted_ = false;
};

}  // namespace morvex::gateway::mqtt
