#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

namespace morvex::common {

// A named timer on an executor that calls its callback again and again. Deadlines stay on the
// grid of whole intervals from the first tick; missed grid points are skipped, and no deadline
// is nearer to the moment it is computed than the minimum interval. Always made with
// std::make_shared; a pending wait keeps the timer alive until stop.
//
// Completions run on the executor; stop, and a restart after it, must run there too. start may
// be called from another thread while no wait exists (a tick-on-start callback then runs on
// that thread). An exception from the callback is caught and logged; the timer goes on.
class recurrent_timer : public std::enable_shared_from_this<recurrent_timer> {
public:
    // Throws std::invalid_argument for an interval below 1 ms or a negative minimum interval,
    // and asio's bad_executor for an empty executor.
    recurrent_timer(const asio::any_io_executor& executor, const std::string& name, std::size_t max_number_drifts,
                    std::chrono::milliseconds interval, std::chrono::milliseconds min_interval, bool tick_on_start,
                    const std::function<void()>& callback);
    ~recurrent_timer();
    recurrent_timer(const recurrent_timer&) = delete;
    recurrent_timer& operator=(const recurrent_timer&) = delete;

    // start_later with the current time. False (and a warning) when already started.
    bool start();
    // Starts with the grid anchored at first_tick, which may lie ahead or behind.
    bool start_later(std::chrono::steady_clock::time_point first_tick);
    // No callback runs after it returns (when run on the executor); safe to repeat.
    void stop();

private:
    struct waiter;

    void tick();
    void schedule();
    void reset();
    void on_wait(const std::error_code& error);

    std::string name_;
    // Kept for a window of late wake-ups; nothing counts them yet.
    [[maybe_unused]] std::size_t max_number_drifts_;
    std::chrono::milliseconds interval_;
    std::chrono::milliseconds min_interval_;
    bool tick_on_start_;
    std::function<void()> callback_;
    std::unique_ptr<waiter> waiter_;
    bool started_ = false;
    std::chrono::steady_clock::time_point first_tick_{};
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace morvex::common
