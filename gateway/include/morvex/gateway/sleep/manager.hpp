#pragma once

// Keeps the host awake while clients are active: each stay_awake moves a deadline to
// awake_duration from when the manager's thread handles it, and a periodic check, which runs
// only while the host is held awake, lets the host sleep again once the deadline has passed.

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "morvex/common/sleep/sleep_inhibitor.hpp"

namespace morvex::common {
class recurrent_timer;
}

namespace morvex::gateway::sleep {

// All work runs on its executor; stay_awake may be called from any thread. Made with
// std::make_shared; posted tasks hold a share of it.
class manager : public std::enable_shared_from_this<manager> {
public:
    using clock_function = std::function<std::chrono::steady_clock::time_point()>;

    manager(asio::any_io_executor executor, std::chrono::milliseconds awake_duration, unsigned long max_number_drifts,
            std::chrono::milliseconds min_interval, std::chrono::milliseconds update_interval);
    // The same with the host's sleep calls and the clock given (for tests and other platforms).
    manager(asio::any_io_executor executor, std::chrono::milliseconds awake_duration, unsigned long max_number_drifts,
            std::chrono::milliseconds min_interval, std::chrono::milliseconds update_interval,
            common::sleep_inhibitor::host_calls host, clock_function clock);
    // Stops the timer and allows sleep directly: no task can be posted from here.
    ~manager();
    manager(const manager&) = delete;
    manager& operator=(const manager&) = delete;

    // Starts the periodic check; false, with a warning, when already started.
    bool start();
    // Posts the stop of the check; nothing when not started.
    void stop();
    // Posts a move of the deadline and a request to stay awake; returns at once.
    void stay_awake();
    // The same for callers that come in bursts (HTTP requests): while one such move waits to
    // run, later calls join it, as it reads the clock when it runs. Once the host has refused
    // to stay awake, it is asked again at most once per update interval: calls in between post
    // nothing but leave their time, and the next tick moves the deadline to awake_duration
    // after the latest.
    void stay_awake_coalesced();

private:
    void prevent_sleep();
    void update();
    void arm_if_prevented();
    void allow_sleep();
    void stop_executor();

    using ticks = std::chrono::steady_clock::rep;
    static constexpr ticks never = std::numeric_limits<ticks>::min();

    // Moves the deadline to awake_duration after the latest coalesced call, if that is later.
    void follow_latest_call();

    asio::any_io_executor executor_;
    std::chrono::milliseconds awake_duration_;
    std::chrono::milliseconds update_interval_;
    std::atomic<bool> started_{false};
    // A coalesced stay-awake task is queued and has not begun.
    std::atomic<bool> stay_awake_queued_{false};
    // Clock readings (ticks since the clock's epoch) of the latest coalesced call, and of the
    // latest coalesced task whose request the host refused (never while the host holds it).
    std::atomic<ticks> latest_call_{never};
    std::atomic<ticks> refused_at_{never};
    std::shared_ptr<common::recurrent_timer> timer_;
    // Sleep thread: whether the check is waiting for its next tick.
    bool timer_armed_ = false;
    std::shared_ptr<common::sleep_inhibitor> inhibitor_;
    clock_function clock_;
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace morvex::gateway::sleep
