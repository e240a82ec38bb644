/*
 * Holds the host awake through a sleep inhibitor for awake_duration after each stay-awake request,
 * and lets it sleep once a recurrent timer tick finds that deadline passed. Requests post their
 * work to the executor, where deadline_, timer_armed_ and the inhibitor change;
 * stay_awake_coalesced may be called from any thread, keeps its shared values in atomics and
 * queues at most one task at a time. The timer runs only while sleep is prevented: prevent_sleep
 * arms it and update stops it once sleep is allowed. The manager must be owned by a shared_ptr,
 * since posted tasks keep it alive through shared_from_this.
 */
#include "morvex/gateway/sleep/manager.hpp"

#include <asio/post.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/common/utils/run_guarded.hpp"

namespace morvex::gateway::sleep {
namespace {

constexpr const char* timer_name = "awake update";
constexpr const char* inhibitor_reason = "sleep manager";

std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

template <typename Work>
void guarded(Work&& work) noexcept {
    common::run_guarded("sleep manager: task", std::forward<Work>(work));
}

}  // namespace

manager::manager(asio::any_io_executor executor, std::chrono::milliseconds awake_duration,
                 unsigned long max_number_drifts, std::chrono::milliseconds min_interval,
                 std::chrono::milliseconds update_interval)
    : executor_(std::move(executor)),
      awake_duration_(awake_duration),
      update_interval_(update_interval),
      inhibitor_(std::make_shared<common::sleep_inhibitor>(inhibitor_reason)),
      clock_(steady_now) {
    // The service-wide minimum interval is the period and update_interval the minimum interval:
    // each tick then comes update_interval after the previous one was handled.
    timer_ = std::make_shared<common::recurrent_timer>(executor_, timer_name, max_number_drifts, min_interval,
                                                       update_interval, false, [this] { update(); });
}

// Builds through the first constructor, then replaces the inhibitor with one on the given host
// calls and the clock with the given one; update reads clock_ at every tick, so it uses the
// replacement.
manager::manager(asio::any_io_executor executor, std::chrono::milliseconds awake_duration,
                 unsigned long max_number_drifts, std::chrono::milliseconds min_interval,
                 std::chrono::milliseconds update_interval, common::sleep_inhibitor::host_calls host,
                 clock_function clock)
    : manager(std::move(executor), awake_duration, max_number_drifts, min_interval, update_interval) {
    inhibitor_ = std::make_shared<common::sleep_inhibitor>(inhibitor_reason, std::move(host));
    clock_ = std::move(clock);
}

manager::~manager() {
    // shared_from_this throws here, so the stop task cannot be posted: stop and allow directly.
    started_ = false;
    if (timer_) {
        timer_->stop();
    }
    if (inhibitor_) {
        inhibitor_->allow();
    }
}

bool manager::start() {
    // A second start changes nothing and posts no new check.
    if (started_) {
        MORVEX_LOG(warning, "sleep manager is already started");
        return false;
    }
    started_ = true;
    // A request handled before the start may already hold the host awake.
    asio::post(executor_, [self = shared_from_this()] { guarded([&] { self->arm_if_prevented(); }); });
    MORVEX_LOG(info, "sleep manager started");
    return true;
}

void manager::stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    // The release happens later on the executor, so the host may stay held until that task runs;
    // ticks in between return at once because started_ is already false.
    stop_executor();
    MORVEX_LOG(info, "sleep manager stopped");
}

void manager::stay_awake() {
    asio::post(executor_, [self = shared_from_this()] { guarded([&] { self->prevent_sleep(); }); });
}

void manager::stay_awake_coalesced() {
    const ticks now = clock_().time_since_epoch().count();
    // The latest wins; calls may come from several threads.
    ticks latest = latest_call_.load(std::memory_order_relaxed);
    // Moves latest_call_ forward only: on failure compare_exchange_weak reloads latest, and the
    // loop ends once the stored value is at least now, so with 150 stored a thread whose now is
    // 120 leaves it.
    while (latest < now && !latest_call_.compare_exchange_weak(latest, now, std::memory_order_relaxed)) {
    }
    const ticks refused = refused_at_.load(std::memory_order_relaxed);
    const ticks interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(update_interval_).count();
    // After a prevent that left the host unheld, calls post nothing for update_interval: with 1000
    // ms and a refusal at t, a call at t+400 ms returns here and one at t+1000 ms goes on.
    if (refused != never && now >= refused && now - refused < interval) {
        return;
    }
    // The task clears this flag before its work, so a call arriving while it runs queues another.
    if (stay_awake_queued_.exchange(true)) {
        return;
    }
    asio::post(executor_, [self = shared_from_this()] {
        self->stay_awake_queued_.store(false);
        guarded([&] {
            self->prevent_sleep();
            const ticks refused_now =
                self->inhibitor_->is_prevented() ? never : self->clock_().time_since_epoch().count();
            self->refused_at_.store(refused_now, std::memory_order_relaxed);
        });
    });
}

void manager::follow_latest_call() {
    const ticks latest = latest_call_.load(std::memory_order_relaxed);
    if (latest == never) {
        return;
    }
    // Turns the stored tick count back into a time point and only ever moves the deadline later,
    // so calls that posted nothing still extend it at the next tick: with awake_duration 30 s, a
    // call at 100 s moves a deadline of 110 s to 130 s.
    const auto wanted =
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(latest)) + awake_duration_;
    if (deadline_ < wanted) {
        deadline_ = wanted;
    }
}

void manager::prevent_sleep() {
    deadline_ = clock_() + awake_duration_;
    if (!inhibitor_->is_prevented()) {
        inhibitor_->prevent();
    }
    arm_if_prevented();
}

// A tick can only ever allow sleep: while the host is not held awake there is nothing for it
// to do, so the check runs only from the moment sleep is prevented until it is allowed again.
void manager::arm_if_prevented() {
    if (timer_armed_ || !started_ || !inhibitor_->is_prevented()) {
        return;
    }
    // Keeps start's result, so a timer that failed to start stays unarmed and the next prevent
    // tries again.
    timer_armed_ = timer_->start();
}

void manager::update() {
    if (!started_) {
        return;
    }
    follow_latest_call();
    if (deadline_ < clock_()) {
        allow_sleep();
    }
    // Also stops the timer when a prevent left the host unheld, rather than ticking with nothing
    // to release.
    if (!inhibitor_->is_prevented()) {
        timer_->stop();
        timer_armed_ = false;
    }
}

void manager::allow_sleep() { inhibitor_->allow(); }

void manager::stop_executor() {
    asio::post(executor_, [self = shared_from_this()] {
        guarded([&] {
            self->timer_->stop();
            self->timer_armed_ = false;
            self->allow_sleep();
            MORVEX_LOG(info, "sleep manager stay awake update stopped");
        });
    });
}

}  // namespace morvex::gateway::sleep
