#pragma once

// What the broker client tests share: a running event loop, a log that records when each line
// was written, clients made and initialised in one call, and bounded waits.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "morvex/gateway/mqtt/client.hpp"
#include "morvex/gateway/mqtt/event_loop.hpp"

namespace morvex::gateway::mqtt::testing {

struct timed_line {
    std::chrono::steady_clock::time_point at;
    std::string text;  // "[level] message"
};

// Installs a logger (all levels) that keeps every line with the time it was written, and
// restores the previous logger afterwards. Safe to read while other threads log.
class timed_log {
public:
    timed_log();
    ~timed_log();
    timed_log(const timed_log&) = delete;
    timed_log& operator=(const timed_log&) = delete;

    std::vector<timed_line> lines() const;
    std::vector<timed_line> lines_containing(const std::string& text) const;
    bool contains(const std::string& text) const { return !lines_containing(text).empty(); }
    std::size_t count(const std::string& text) const { return lines_containing(text).size(); }

    struct store;

private:
    std::shared_ptr<store> store_;
    std::shared_ptr<spdlog::logger> previous_;
};

// An event loop started for one test and stopped and joined at its end.
struct running_loop {
    running_loop();
    ~running_loop();
    std::shared_ptr<event_loop> loop = std::make_shared<event_loop>();
};

struct client_settings {
    std::string name = "broker";
    std::string host = "127.0.0.1";
    std::uint32_t port = 0;
    bool ssl = false;
    std::string username;
    std::string password;
    mqtt::version version = mqtt::version::v3_1_1;
    bool clean_session = true;
    std::chrono::seconds keep_alive{5};
    bool reconnect_enable = true;
    std::chrono::milliseconds reconnect_min_delay{50};
    std::chrono::milliseconds reconnect_max_delay{400};
    std::function<void()> on_connect;
    std::function<void()> on_disconnect;
    std::function<void(const message&)> on_message;
};

// A client made with the settings and initialised on the loop; empty when init refused it.
std::shared_ptr<client> make_initialized_client(const std::shared_ptr<event_loop>& loop,
                                                const client_settings& settings);
// Made, initialised, started and connected within the wait; none otherwise.
std::shared_ptr<client> connected_client(const std::shared_ptr<event_loop>& loop, const client_settings& settings);

// Polls every 5 ms until the condition holds; false after the timeout.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace morvex::gateway::mqtt::testing
