#pragma once

// The loop-thread half of a broker client: the library's client, the watch on its socket, the
// keep-alive, connect and reconnect timers. Everything here runs on the event loop's thread only.
//
// One attempt tries every address the host resolves to, in order: the library is handed one
// numeric address at a time, and an address whose TCP connection fails (at once, later, or by
// giving no answer in time) gives way to the next. Once a TCP connection stands, the attempt
// ends with it. A failed attempt is logged with its reason in words, at warning when the reason
// differs from the one before and at debug while it repeats, and waits like any reconnection.
//
// The waits and timers armed here hold the client weakly, and do nothing once it is gone: the
// client holds the loop, whose io_context holds the waits, so a wait holding the client that is
// still pending when the loop ends (which nothing then runs or destroys) would keep all of them
// for ever.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include "morvex/gateway/mqtt/client.hpp"
#include "morvex/gateway/mqtt/reconnect_backoff.hpp"
#include "mqtt/tls_context.hpp"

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
    // First attempt of a start; a failure is handled like a later one (logged, then retried by
    // the reconnect settings), so only a library that cannot be driven gives an error code.
    int begin();
    // Sends DISCONNECT, closes, and ends reconnecting; the library's code of its disconnect.
    int end();
    // Publishes while connected; a message for a connection that is gone is dropped.
    void send(const std::string& topic, const std::string& payload, int qos, bool retain);

    int set_will(const std::string& topic, const std::string& payload, int qos, bool retain);
    int subscribe(const std::string& topic, int qos);
    int unsubscribe(const std::string& topic);

private:
    void start_attempt();
    void try_next_address();
    bool connect_to(const std::string& address);
    void address_failed(const std::string& reason);
    void attempt_failed();
    void check_tcp_connection();
    void arm_connect_timeout();
    std::string ended_reason(int rc) const;
    void report_failure(bool was_connected, const std::string& reason, const std::string& next);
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
    void connection_ended(const std::string& reason);
    void schedule_reconnect(std::chrono::milliseconds wait);
    void reconnect();
    void flush_disconnect();
    int release_watch();

    static void on_library_connect(mosquitto* handle, void* self, int rc);
    static void on_library_message(mosquitto* handle, void* self, const mosquitto_message* received);
    static void on_library_log(mosquitto* handle, void* self, int level, const char* text);

    client& owner_;
    mosquitto* handle_ = nullptr;
    asio::posix::stream_descriptor socket_;
    asio::steady_timer keep_alive_timer_;
    asio::steady_timer reconnect_timer_;
    asio::steady_timer connect_timer_;
    reconnect_backoff backoff_;
    std::unique_ptr<tls_context> tls_;
    phase phase_ = phase::idle;
    bool active_ = false;  // started and not stopped: connection ends lead to reconnecting
    // Grows with every socket and every stop: completions of an older one do nothing.
    std::uint64_t generation_ = 0;
    bool reading_ = false;
    bool writing_ = false;

    // The attempt under way: the host's addresses, the next one to try, the one being tried and
    // why each one tried so far failed.
    std::vector<std::string> addresses_;
    std::size_t next_address_ = 0;
    std::string address_;
    std::vector<std::pair<std::string, std::string>> failures_;
    bool tcp_pending_ = false;  // the TCP connection to address_ is not up yet
    // What ended the current connection, as the library and the broker told it.
    int last_errno_ = 0;
    std::string refused_by_broker_;
    std::string tls_error_;
    // The reason of the last failure logged; the same again goes to debug.
    std::string last_reason_;
};

}  // namespace morvex::gateway::mqtt
