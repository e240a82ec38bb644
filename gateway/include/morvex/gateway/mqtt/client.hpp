#pragma once

// The service's connection to one MQTT broker: settings, connection state and publishing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::mqtt {

class event_loop;

// The MQTT protocol level announced in the connect request.
enum class version : std::uint8_t {
    v3_1 = 3,
    v3_1_1 = 4,
    v5 = 5,
};

// A message that arrived from the broker.
struct message {
    std::string topic;
    std::string payload;
    int qos = 0;
    bool retain = false;
};

// One broker connection, driven by the shared event loop. Made with std::make_shared; its
// owners alone keep it (the loop's waits and timers hold it weakly), and the last one letting go
// stops it, even after the loop has ended.
//
// Threads: the owner (the manager's "mqtt thread") calls every operation; the broker library is
// only ever called on the event loop's thread (init, start and stop wait for it there, publish
// queues the message there). The three callbacks run on the event loop's thread and must not
// block: post to your own executor. `connected` (and the connection count beside it) is the only
// state the two threads share.
//
// Reconnecting, when enabled, is the client's own timer, for a first connection as for a lost
// one: the first wait is the minimum delay, each further wait doubles up to the maximum, without
// a limit on attempts, and the waits begin again from the minimum once the broker has accepted a
// connection. Each failure is logged with its reason in words ("Connection refused", the
// certificate check's or the broker's answer), at warning when it differs from the last one. The client id (20 random
// letters and digits) is made by init and used for every connection of this client.
class client : public std::enable_shared_from_this<client> {
public:
    using connect_callback = std::function<void()>;
    using disconnect_callback = std::function<void()>;
    using message_callback = std::function<void(const message&)>;

    static constexpr std::size_t max_host_length = 255;
    static constexpr std::size_t max_username_length = 63;
    static constexpr std::size_t max_password_length = 63;
    static constexpr std::uint32_t max_port = 65535;
    static constexpr std::chrono::seconds max_keep_alive{65535};
    static constexpr std::chrono::seconds min_keep_alive{5};
    static constexpr std::chrono::milliseconds max_reconnect_delay{4294967295LL};

    // Stores the values; no check, no I/O, no log line.
    client(const std::string& name, const std::string& host, std::uint32_t port, bool ssl,
           const std::string& username, const std::string& password);
    // Runs stop.
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Checks and stores the settings and callbacks and prepares the library's client on the
    // loop. False (with a warning) when already initialised, the loop is empty, or a check
    // fails. A keep-alive of 1 to 4 s is raised to 5 s with a log line (the library refuses
    // less); 0 means no keep-alive.
    bool init(const std::shared_ptr<event_loop>& loop, mqtt::version version, bool clean_session,
              std::chrono::seconds keep_alive, bool reconnect_enable, std::chrono::milliseconds reconnect_min_delay,
              std::chrono::milliseconds reconnect_max_delay, connect_callback on_connect,
              disconnect_callback on_disconnect, message_callback on_message);
    // Begins the connection (the loop must run): the first attempt tries every address of the
    // host in turn, and when it fails it is retried as the reconnect settings say, like a lost
    // connection. False when not initialised; true, with a warning, when already started.
    bool start();
    // Sends DISCONNECT, closes the connection and ends reconnecting. Nothing when not started.
    void stop();
    // Queues one message for the broker while connected; false, and nothing queued, otherwise.
    bool publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    // The same, for one connection (a value of connection_count()): when the loop comes to send
    // it and a newer connection has replaced that one, the message is dropped, so a connection
    // never gets what was meant for the one before it ahead of its own catch-up.
    bool publish_on_connection(std::uint64_t connection, const std::string& topic, const std::string& payload,
                               int qos, bool retain);
    // Several messages (full topic, payload) for one connection, in order, handed to the loop in
    // one task; the same outcome as publishing each alone.
    bool publish_all_on_connection(std::uint64_t connection, std::vector<std::pair<std::string, std::string>> messages,
                                   int qos, bool retain);

    // The client's entry of the MQTT clients file (password as stored).
    nlohmann::json to_json() const;

    // The checks of init on the constructor's values (name, host, port 1 to 65535, lengths).
    static bool check_parameters(const std::string& name, const std::string& host, std::uint32_t port,
                                 const std::string& username, const std::string& password);

    // Will message for the next connections; only before start.
    void set_will(const std::string& topic, const std::string& payload, int qos, bool retain);
    bool subscribe(const std::string& topic, int qos);
    bool unsubscribe(const std::string& topic);

    const std::string& name() const { return name_; }
    mqtt::version protocol_version() const { return version_; }
    std::chrono::seconds keep_alive() const { return keep_alive_; }
    bool reconnect_enable() const { return reconnect_enable_; }
    // Empty before init; the same for every connection afterwards.
    const std::string& client_id() const { return client_id_; }

    bool initialized() const { return initialized_; }
    bool started() const { return started_; }
    // The broker has accepted the current connection (any thread).
    bool connected() const { return connected_.load(); }
    // How many connections the broker has accepted so far; it grows before on_connect runs, so
    // an owner can tell a connection it has not yet brought up to date (any thread).
    std::uint64_t connection_count() const { return connection_count_.load(); }

private:
    struct session;
    friend struct session;

    bool is_subscribable() const;
    // Whether a publication can be queued now; logs why not.
    bool is_publishable() const;
    // Without a connection, the message goes on whichever one is current when it is sent.
    bool queue_publish(std::optional<std::uint64_t> connection, const std::string& topic, const std::string& payload,
                       int qos, bool retain);

    std::string name_;
    std::string host_;
    std::uint32_t port_;
    bool ssl_;
    std::string username_;
    std::string password_;
    mqtt::version version_ = mqtt::version::v3_1_1;
    bool clean_session_ = false;
    std::chrono::seconds keep_alive_{1};
    bool reconnect_enable_ = true;
    std::chrono::milliseconds reconnect_min_delay_{200};
    std::chrono::milliseconds reconnect_max_delay_{10000};
    std::string client_id_;
    bool initialized_ = false;
    bool started_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<std::uint64_t> connection_count_{0};
    connect_callback on_connect_;
    disconnect_callback on_disconnect_;
    message_callback on_message_;
    std::shared_ptr<event_loop> loop_;
    // The library's client, its socket watch and timers; lives on the loop's thread.
    std::unique_ptr<session> session_;
};

}  // namespace morvex::gateway::mqtt
