#include <chrono>
#include <memory>
#include <string>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using morvex::gateway::sleep::manager;
using steady = std::chrono::steady_clock;

// Runs the loop until a marker timer due after the span has fired. The manager's 1 ms ticks are
// due before it, so any tick still scheduled has run by then; bounded.
void run_past(asio::io_context& io, std::chrono::milliseconds span) {
    asio::steady_timer marker(io, span);
    bool fired = false;
    marker.async_wait([&](const std::error_code&) { fired = true; });
    io.restart();
    for (int i = 0; i < 2000 && !fired; ++i) {
        io.run_one_for(5ms);
    }
    ASSERT_TRUE(fired) << "the marker timer did not fire";
}

// A stay-awake manager with a clock the test moves and host calls that succeed (a prevent only
// while host_accepts).
struct sleep_fixture {
    sleep_fixture() {
        morvex::common::sleep_inhibitor::host_calls host{[this] {
                                                             ++prevents;
                                                             return host_accepts;
                                                         },
                                                         [this] {
                                                             ++allows;
                                                             return true;
                                                         }};
        sleep = std::make_shared<manager>(io.get_executor(), 2000ms, 10, 1ms, 1ms, host, [this] {
            ++clock_reads;
            return now;
        });
    }

    // Runs the loop until the timer has read the clock again (one more tick); bounded.
    void next_tick() {
        const int before = clock_reads;
        for (int i = 0; i < 2000 && clock_reads == before; ++i) {
            io.run_one_for(5ms);
        }
        ASSERT_GT(clock_reads, before) << "no tick came";
    }
    void run_posted() {
        io.restart();
        io.poll();
    }

    asio::io_context io;
    steady::time_point now{steady::duration(1'000'000'000)};
    int clock_reads = 0;
    int prevents = 0;
    int allows = 0;
    bool host_accepts = true;
    std::shared_ptr<manager> sleep;
};

TEST(sleep_manager, prevents_once_per_burst_and_allows_after_the_deadline) {
    sleep_fixture f;
    ASSERT_TRUE(f.sleep->start());
    struct step {
        const char* what;
        int stay_awake_calls;
        steady::duration advance;
        bool tick;
        int prevents;
        int allows;
    };
    // Each row: stay_awake calls, then the clock moves on and one tick is handled, or none comes
    // while the host may sleep.
    const step steps[]{
        {"a burst prevents once", 5, 0ms, true, 1, 0},
        {"the deadline itself keeps the host awake", 0, 2000ms, true, 1, 0},
        {"a call before the tick pushes the deadline on", 1, 1999ms, true, 1, 0},
        {"still awake up to the new deadline", 0, 1ms, true, 1, 0},
        {"one millisecond past the deadline allows sleep", 0, 1ms, true, 1, 1},
        {"no tick comes while there is nothing to allow", 0, 5000ms, false, 1, 1},
        {"a new call prevents again", 1, 0ms, true, 2, 1},
        {"and the next deadline allows again", 0, 2001ms, true, 2, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        for (int i = 0; i < s.stay_awake_calls; ++i) {
            f.sleep->stay_awake();
        }
        f.run_posted();
        f.now += s.advance;
        if (s.tick) {
            f.next_tick();
        } else {
            const int reads = f.clock_reads;
            run_past(f.io, 20ms);
            EXPECT_EQ(f.clock_reads, reads);
        }
        EXPECT_EQ(f.prevents, s.prevents);
        EXPECT_EQ(f.allows, s.allows);
    }
}

TEST(sleep_manager, start_twice_stop_before_start_and_stop_order) {
    morvex::testing::log_capture capture;
    sleep_fixture f;
    f.sleep->stop();
    EXPECT_TRUE(capture.lines().empty());
    ASSERT_TRUE(f.sleep->start());
    EXPECT_FALSE(f.sleep->start());
    EXPECT_TRUE(capture.contains("[warning]"));
    EXPECT_TRUE(capture.contains("sleep manager is already started"));
    f.sleep->stay_awake();
    f.run_posted();
    ASSERT_EQ(f.prevents, 1);

    capture.clear();
    f.sleep->stop();
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("sleep manager stopped"), std::string::npos);
    f.run_posted();
    lines = capture.lines();
    ASSERT_GE(lines.size(), 2U);
    EXPECT_NE(lines.back().find("sleep manager stay awake update stopped"), std::string::npos);
    EXPECT_EQ(f.allows, 1);  // the stop task allows sleep

    // No tick reads the clock once the stop task has run.
    const int reads = f.clock_reads;
    run_past(f.io, 20ms);
    EXPECT_EQ(f.clock_reads, reads);
    f.sleep->stop();
    EXPECT_EQ(capture.lines().size(), lines.size());
}

TEST(sleep_manager, destroying_a_started_manager_stops_and_allows_directly) {
    sleep_fixture f;
    ASSERT_TRUE(f.sleep->start());
    f.sleep->stay_awake();
    f.run_posted();
    ASSERT_EQ(f.prevents, 1);
    f.sleep.reset();
    EXPECT_EQ(f.allows, 1);
    run_past(f.io, 20ms);
    EXPECT_EQ(f.allows, 1);
}

TEST(sleep_manager, on_linux_each_handled_call_asks_the_host_again_and_ticks_log_nothing) {
    morvex::testing::log_capture capture;
    asio::io_context io;
    auto sleep = std::make_shared<manager>(io.get_executor(), 2000ms, 10, 1ms, 1ms);
    ASSERT_TRUE(sleep->start());
    capture.clear();
    sleep->stay_awake();
    sleep->stay_awake();
    io.poll();
    run_past(io, 20ms);
    std::size_t not_implemented = 0;
    for (const auto& line : capture.lines()) {
        not_implemented += line.find("not implemented yet") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(not_implemented, 2U);
    EXPECT_EQ(capture.lines().size(), 2U);
    sleep->stop();
    io.restart();
    io.poll();
}

}  // namespace

namespace {

TEST(sleep_manager, a_burst_of_coalesced_calls_queues_one_task) {
    // Not started: no timer shares the loop, so what a poll runs is what the calls queued.
    sleep_fixture f;
    for (int i = 0; i < 5; ++i) {
        f.sleep->stay_awake_coalesced();
    }
    f.io.restart();
    EXPECT_EQ(f.io.poll(), 1u);
    EXPECT_EQ(f.prevents, 1);

    // Once it has run, the next call queues again.
    f.sleep->stay_awake_coalesced();
    f.sleep->stay_awake_coalesced();
    f.io.restart();
    EXPECT_EQ(f.io.poll(), 1u);
}

}  // namespace

namespace {

TEST(sleep_manager, a_refusing_host_is_asked_again_once_per_update_interval_and_ticks_follow_the_latest_call) {
    // Started only once the queue has been looked at, so that no tick shares the loop before.
    sleep_fixture f;
    f.host_accepts = false;
    const auto queued_by_coalesced_call = [&] {
        f.sleep->stay_awake_coalesced();
        f.io.restart();
        return f.io.poll();
    };
    EXPECT_EQ(queued_by_coalesced_call(), 1u);
    EXPECT_EQ(f.prevents, 1);
    // Within the update interval (1 ms here) of the refusal: nothing is queued, the host is not
    // asked.
    f.now += 500us;
    EXPECT_EQ(queued_by_coalesced_call(), 0u);
    EXPECT_EQ(f.prevents, 1);

    // Meanwhile another caller gets the host to stay awake; a coalesced call after it, still
    // within the interval, queues nothing, yet the deadline is 2000 ms after that call.
    f.host_accepts = true;
    f.sleep->stay_awake();
    f.run_posted();
    ASSERT_EQ(f.prevents, 2);
    f.now += 300us;
    EXPECT_EQ(queued_by_coalesced_call(), 0u);
    ASSERT_TRUE(f.sleep->start());
    f.io.restart();
    f.now += 2000ms;
    f.next_tick();
    EXPECT_EQ(f.allows, 0);
    f.now += 1ms;
    f.next_tick();
    EXPECT_EQ(f.allows, 1);

    // Past the interval the host is asked again, and while it holds, every call is a task of
    // its own as before.
    EXPECT_EQ(queued_by_coalesced_call(), 1u);
    EXPECT_EQ(f.prevents, 3);
    EXPECT_EQ(queued_by_coalesced_call(), 1u);
}

}  // namespace

namespace {

// Ticks with 1 ms between them would read the clock about 30 times in each window below.
TEST(sleep_manager, the_check_runs_only_while_the_host_is_held_awake) {
    sleep_fixture f;
    ASSERT_TRUE(f.sleep->start());
    run_past(f.io, 30ms);
    EXPECT_EQ(f.clock_reads, 0) << "a tick came before any call";

    // A refusing host (as on Linux) is never held awake: each handled call reads the clock once
    // for its deadline, and no tick follows.
    f.host_accepts = false;
    f.sleep->stay_awake();
    f.sleep->stay_awake();
    run_past(f.io, 30ms);
    EXPECT_EQ(f.prevents, 2);
    EXPECT_EQ(f.clock_reads, 2);

    // Held awake: the check ticks until it has allowed sleep, then stops.
    f.host_accepts = true;
    f.sleep->stay_awake();
    f.run_posted();
    ASSERT_EQ(f.prevents, 3);
    f.next_tick();
    f.next_tick();
    EXPECT_EQ(f.allows, 0);
    f.now += 2001ms;
    f.next_tick();
    EXPECT_EQ(f.allows, 1);
    const int reads = f.clock_reads;
    run_past(f.io, 30ms);
    EXPECT_EQ(f.clock_reads, reads) << "a tick came after sleep was allowed";

    f.sleep->stop();
    f.run_posted();
}

}  // namespace
