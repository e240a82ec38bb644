// A few real-clock tests; every wait has a generous bound and no test asserts a duration.

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using morvex::common::recurrent_timer;

// Counts ticks and lets the test wait for a number of them.
class tick_counter {
public:
    // Counts under the mutex and wakes every waiter, so wait_for rechecks its predicate after each
    // tick.
    void tick() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    // Returns false if the count has not reached the target within 20 seconds; the predicate form
    // also absorbs spurious wakeups.
    bool wait_for(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Runs work on the pool's thread and waits for it.
template <typename Work>
void run_on(asio::thread_pool& pool, Work work) {
    // The promise lives on this frame, and the lambda captures it and work by reference. That
    // holds only because this function waits for set_value before returning. With a one-thread
    // pool it must not be called from that pool's own thread, or the wait never ends.
    std::promise<void> done;
    asio::post(pool, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

TEST(recurrent_timer, refuses_an_interval_without_a_grid) {
    asio::thread_pool pool(1);
    morvex::testing::log_capture capture;
    // Each pair is refused: a non-positive interval or a negative minimum makes the constructor
    // throw invalid_argument and log one line, so the three pairs give three lines.
    for (const auto& [interval, min_interval] : {std::pair{0ms, 1ms}, std::pair{-5ms, 1ms}, std::pair{10ms, -1ms}}) {
        EXPECT_THROW(std::make_shared<recurrent_timer>(pool.get_executor(), "bad", 1, interval, min_interval, false,
                                                       [] {}),
                     std::invalid_argument);
    }
    EXPECT_EQ(capture.lines().size(), 3u);
    EXPECT_TRUE(capture.contains("timer(bad) refuses interval(0ms) and min_interval(1ms)"));
    // A 1 ms interval with a zero minimum is accepted.
    EXPECT_NO_THROW(std::make_shared<recurrent_timer>(pool.get_executor(), "good", 1, 1ms, 0ms, false, [] {}));
    // join returns because no timer was started, so nothing is pending on the pool.
    pool.join();
}

TEST(recurrent_timer, ticks_stops_restarts_and_lets_the_pool_join) {
    asio::thread_pool pool(1);
    tick_counter ticks;
    auto timer = std::make_shared<recurrent_timer>(pool.get_executor(), "t", 1, 10ms, 1ms, false,
                                                   [&] { ticks.tick(); });
    // The first start is made from the test thread. Later start and stop calls go through run_on,
    // so they run on the pool's thread alongside the tick handlers.
    EXPECT_TRUE(timer->start());
    EXPECT_TRUE(ticks.wait_for(3));
    {
        morvex::testing::log_capture capture;
        // A second start on a running timer returns false and logs; it does not start another
        // wait.
        run_on(pool, [&] { EXPECT_FALSE(timer->start()); });
        EXPECT_TRUE(capture.contains("timer(t) is already started"));
    }
    run_on(pool, [&] { timer->stop(); });
    // Read after stop has completed on the pool's thread, so any further tick would raise the
    // count past this value.
    const int after_stop = ticks.count();
    run_on(pool, [&] { timer->stop(); });  // a second stop does nothing
    // A second timer of the same interval on the same thread: once it has ticked a few times
    // since the stop, a tick of the stopped one would have come too.
    tick_counter marker;
    auto witness = std::make_shared<recurrent_timer>(pool.get_executor(), "witness", 1, 10ms, 1ms, false,
                                                     [&] { marker.tick(); });
    run_on(pool, [&] { EXPECT_TRUE(witness->start()); });
    EXPECT_TRUE(marker.wait_for(5));
    run_on(pool, [&] { witness->stop(); });
    EXPECT_EQ(ticks.count(), after_stop);

    // A stopped timer can be started again and resumes ticking.
    run_on(pool, [&] { EXPECT_TRUE(timer->start()); });
    EXPECT_TRUE(ticks.wait_for(after_stop + 2));
    run_on(pool, [&] { timer->stop(); });
    pool.join();  // returns: a stopped timer leaves no work behind
}

TEST(recurrent_timer, tick_on_start_runs_on_the_calling_thread_before_start_returns) {
    asio::thread_pool pool(1);
    tick_counter ticks;
    std::atomic<std::thread::id> first_thread{};
    // With the tick-on-start flag set, start_later runs the callback once synchronously. The first
    // call records which thread ran it.
    auto timer = std::make_shared<recurrent_timer>(pool.get_executor(), "t", 1, 10ms, 1ms, true, [&] {
        if (ticks.count() == 0) {
            first_thread = std::this_thread::get_id();
        }
        ticks.tick();
    });
    EXPECT_TRUE(timer->start_later(std::chrono::steady_clock::now() + 5ms));
    // Checked right after start_later returns, with no wait, so the first tick must already have
    // happened.
    EXPECT_EQ(ticks.count() >= 1, true);
    EXPECT_EQ(first_thread.load(), std::this_thread::get_id());
    EXPECT_TRUE(ticks.wait_for(3));
    run_on(pool, [&] { timer->stop(); });
    pool.join();
}

TEST(recurrent_timer, stop_from_inside_the_callback_ends_the_ticks) {
    asio::thread_pool pool(1);
    tick_counter ticks;
    std::shared_ptr<recurrent_timer> timer;
    // The callback reads timer through the reference capture, which is assigned before start is
    // called.
    timer = std::make_shared<recurrent_timer>(pool.get_executor(), "t", 1, 5ms, 1ms, false, [&] {
        ticks.tick();
        timer->stop();
    });
    run_on(pool, [&] { timer->start(); });
    EXPECT_TRUE(ticks.wait_for(1));
    // join returns only because the stop inside the first tick left no pending wait, and the count
    // stays at one.
    pool.join();
    EXPECT_EQ(ticks.count(), 1);
}

TEST(recurrent_timer, a_throwing_callback_is_logged_and_the_timer_goes_on) {
    morvex::testing::log_capture capture;
    asio::thread_pool pool(1);
    tick_counter ticks;
    auto timer = std::make_shared<recurrent_timer>(pool.get_executor(), "thrower", 1, 5ms, 1ms, true, [&] {
        ticks.tick();
        // Odd ticks throw a std::runtime_error and even ticks throw a plain int, covering both the
        // message log path and the unknown-exception log path.
        if (ticks.count() % 2 == 1) {
            throw std::runtime_error("broken callback");
        }
        throw 7;
    });
    EXPECT_TRUE(timer->start());  // the first, throwing tick runs here and does not escape
    // Reaching four ticks shows the timer kept rescheduling after each throw.
    EXPECT_TRUE(ticks.wait_for(4));
    run_on(pool, [&] { timer->stop(); });
    pool.join();
    EXPECT_TRUE(capture.contains("timer(thrower) callback threw: broken callback"));
    EXPECT_TRUE(capture.contains("timer(thrower) callback threw an unknown exception"));
}

TEST(recurrent_timer, an_empty_callback_warns_each_period_and_keeps_ticking) {
    morvex::testing::log_capture capture;
    asio::thread_pool pool(1);
    // A null callback is accepted; each period only logs a warning.
    auto timer = std::make_shared<recurrent_timer>(pool.get_executor(), "empty", 1, 5ms, 1ms, false, nullptr);
    tick_counter ticks;
    // The watcher runs on the same interval and thread and gives the test a tick count to wait on,
    // since the empty timer has none.
    auto watcher = std::make_shared<recurrent_timer>(pool.get_executor(), "watch", 1, 5ms, 1ms, false,
                                                     [&] { ticks.tick(); });
    timer->start();
    watcher->start();
    EXPECT_TRUE(ticks.wait_for(6));
    run_on(pool, [&] {
        timer->stop();
        watcher->stop();
    });
    pool.join();
    int warnings = 0;
    for (const auto& line : capture.lines()) {
        warnings += line.find("timer(empty) callback is nullptr") != std::string::npos ? 1 : 0;
    }
    // Six watcher ticks leave room for at least two periods of the empty timer. The bound is loose
    // because the two timers are not in lockstep.
    EXPECT_GE(warnings, 2);
}

TEST(recurrent_timer, stop_before_start_does_nothing_and_the_owner_can_let_go) {
    asio::thread_pool pool(1);
    tick_counter ticks;
    std::weak_ptr<recurrent_timer> watch;
    {
        auto timer = std::make_shared<recurrent_timer>(pool.get_executor(), "t", 1, 5ms, 1ms, false,
                                                       [&] { ticks.tick(); });
        watch = timer;
        // stop on a timer that was never started does nothing, and start still succeeds
        // afterwards.
        run_on(pool, [&] { timer->stop(); });
        run_on(pool, [&] { timer->start(); });
    }
    EXPECT_TRUE(ticks.wait_for(2));  // the pending wait keeps the timer alive
    run_on(pool, [&] {
        if (auto timer = watch.lock()) {
            timer->stop();
        }
    });
    pool.join();
    // After the stop and the join, the weak pointer has expired, so nothing outside the test held
    // the timer once its wait ended.
    EXPECT_TRUE(watch.expired());
}

}  // namespace
