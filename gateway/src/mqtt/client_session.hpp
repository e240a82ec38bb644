#pragma once

// The loop-thread half of a broker client: the library's client, the watch on its socket, the
// keep-alive and reconnect timers. Everything here runs on the event loop's thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include "morvex/gateway/mqtt/client.hpp"
#include "morvex/gateway/mqtt/reconnect_backoff.hpp"

struct mosquitto;
struct mosquitto_message;

namespace morvex::gateway::mqtt {

struct client::session {
    enum class phase {
        idle,        // not started, or stopped, or given up (reconnecting disabled)
        connecting,  // socket open, broker's answer awaited
        connected,   // the broker accepted the connection
        waiting,     // the reconnect timer runs
    };

    session(client& owner, asio::io_context& io);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Makes and configures the library's client; false, with a warning, when it cannot.
    bool create();
    // First attempt of a start; the library's result code.
    int begin();
    // Sends DISCONNECT, closes, and ends reconnecting; the library's code of its disconnect.
    int end();
    // Publishes while connected; a message for a connection that is gone is dropped.
    void send(const std::string& topic, const std::string& payload, int qos, bool retain);

    int set_will(const std::string& topic, const std::string& payload, int qos, bool retain);
    int subscribe(const std::string& topic, int qos);
    int unsubscribe(const std::string& topic);

private:
    int attempt();
    void watch_socket(int fd);
    void stop_watching();
    void wait_readable();
    void wait_writable();
    void arm_keep_alive();
    void on_readable();
    void on_writable();
    void on_keep_alive();
    void settle(int rc);
    bool hung_up() const;
    void drop_socket();
    void connection_ended();
    void schedule_reconnect();
    void reconnect();
    void flush_disconnect();
    int release_watch();

    static void on_library_connect(mosquitto* handle, void* self, int rc);
    static void on_library_message(mosquitto* handle, void* self, const mosquitto_message* received);

    client& owner_;
    mosquitto* handle_ = nullptr;
    asio::posix::stream_descriptor socket_;
    asio::steady_timer keep_alive_timer_;
    asio::steady_timer reconnect_timer_;
    reconnect_backoff backoff_;
    phase phase_ = phase::idle;
    bool active_ = false;  // started and not stopped: connection ends lead to reconnecting
    // Grows with every socket and every stop: completions of an older one do nothing.
    std::uint64_t generation_ = 0;
    bool reading_ = false;
    bool writing_ = false;
};

}  // namespace morvex::gateway::mqtt
