/*
 * Runs a callback repeatedly on an asio executor, at fixed grid points counted from a first tick.
 * start or start_later marks the timer started and schedules the first wait. Each completed wait
 * runs the callback and schedules the next, and stop cancels the pending wait and clears the
 * state. Each wait holds a shared_ptr to the timer, so the object must be owned by one.
 */
#include "morvex/common/timing/recurrent_timer.hpp"

#include <stdexcept>

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/chrono.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/common/utils/run_guarded.hpp"
#include "timing/deadline.hpp"

namespace morvex::common {

// Wraps the asio timer bound to the executor given at construction.
struct recurrent_timer::waiter {
    explicit waiter(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
};

namespace {

// A zero or negative interval has no grid: refuse it where the timer is made.
std::chrono::milliseconds checked_interval(const std::string& name, std::chrono::milliseconds interval,
                                           std::chrono::milliseconds min_interval) {
    if (interval.count() <= 0 || min_interval.count() < 0) {
        MORVEX_LOG(error, "timer({}) refuses interval({}) and min_interval({})", name, interval, min_interval);
        throw std::invalid_argument("timer interval must be positive and min_interval not negative");
    }
    return interval;
}

}  // namespace

// An invalid interval is logged and then throws std::invalid_argument here, so no timer is ever
// made with a zero interval.
recurrent_timer::recurrent_timer(const asio::any_io_executor& executor, const std::string& name,
                                 std::size_t max_number_drifts, std::chrono::milliseconds interval,
                                 std::chrono::milliseconds min_interval, bool tick_on_start,
                                 const std::function<void()>& callback)
    : name_(name),
      max_number_drifts_(max_number_drifts),
      interval_(checked_interval(name, interval, min_interval)),
      min_interval_(min_interval),
      tick_on_start_(tick_on_start),
      callback_(callback),
      waiter_(std::make_unique<waiter>(executor)) {}

recurrent_timer::~recurrent_timer() { stop(); }

bool recurrent_timer::start() {
    MORVEX_ZONE_SCOPED;
    return start_later(std::chrono::steady_clock::now());
}

// A second start while already started is refused with a warning. With tick_on_start the callback
// runs at once, before the first wait, whatever first_tick is.
bool recurrent_timer::start_later(std::chrono::steady_clock::time_point first_tick) {
    MORVEX_ZONE_SCOPED;
    if (started_) {
        MORVEX_LOG(warning, "timer({}) is already started", name_);
        return false;
    }
    first_tick_ = first_tick;
    started_ = true;
    if (tick_on_start_) {
        tick();
    }
    schedule();
    return true;
}

void recurrent_timer::stop() {
    MORVEX_ZONE_SCOPED;
    if (!started_) {
        return;
    }
    started_ = false;
    // Cancelling makes the pending wait complete with operation_aborted, which on_wait ignores.
    waiter_->timer.cancel();
    reset();
}

// Clears the grid so that a later start_later can set a new first tick.
void recurrent_timer::reset() {
    MORVEX_ZONE_SCOPED;
    started_ = false;
    first_tick_ = {};
    deadline_ = {};
}

void recurrent_timer::schedule() {
    MORVEX_ZONE_SCOPED;
    if (!started_) {
        return;
    }
    deadline_ = detail::next_deadline(std::chrono::steady_clock::now(), first_tick_, interval_, min_interval_);
    // Setting the expiry cancels a pending wait, whose aborted completion is then ignored.
    waiter_->timer.expires_at(deadline_);
    // Capturing shared_from_this keeps the timer alive until the wait completes, even if every
    // other owner lets go.
    waiter_->timer.async_wait(
        [self = shared_from_this()](const std::error_code& error) { self->on_wait(error); });
}

void recurrent_timer::on_wait(const std::error_code& error) {
    if (error == asio::error::operation_aborted) {
        return;
    }
    // Any other error ends the chain: nothing is rescheduled, though started_ stays true.
    if (error) {
        MORVEX_LOG(warning, "timer({}) error: {}", name_, error.message());
        return;
    }
    // A wait that completed before stop could cancel it is dropped here.
    if (!started_) {
        return;
    }
    tick();
    schedule();
}

void recurrent_timer::tick() {
    MORVEX_ZONE_SCOPED;
    if (!callback_) {
        MORVEX_LOG(warning, "timer({}) callback is nullptr", name_);
        return;
    }
    // An exception must not reach the executor's threads, which would end the process.
    run_guarded([this] { return fmt::format("timer({}) callback", name_); }, callback_);
}

}  // namespace morvex::common
