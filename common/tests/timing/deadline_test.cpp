/*
 * Checks next_deadline, which returns the next point on the grid start + k*interval after now.
 * When that point is nearer than min_interval it moves out to now + min_interval, and when the
 * interval is below the minimum it uses now + min_interval alone. When now is before start, the
 * deadline is start itself, however close.
 */
#include <gtest/gtest.h>

#include "timing/deadline.hpp"

namespace {

using namespace std::chrono_literals;
using clock_point = std::chrono::steady_clock::time_point;
using morvex::common::detail::next_deadline;

TEST(timer_deadline, stays_on_the_grid_skips_missed_points_and_keeps_the_minimum_distance) {
    const clock_point t0 = clock_point{} + 1000s;
    struct deadline_case {
        const char* label;
        std::chrono::nanoseconds now;  // relative to t0
        std::chrono::milliseconds interval;
        std::chrono::milliseconds min_interval;
        std::chrono::nanoseconds deadline;  // relative to t0
    };
    // Worked example: at now = 180 ms the next grid point, 200 ms, is only 20 ms away, under the
    // 30 ms minimum, so the deadline becomes 210 ms. At 170 ms the gap is exactly 30 ms, so 200 ms
    // is kept. At 350.2 ms the 300 ms point has passed and 400 ms is next.
    const std::vector<deadline_case> cases{
        {"first deadline after start", 0ns, 100ms, 1ms, 100ms},
        {"slightly late completion", 100500us, 100ms, 1ms, 200ms},
        {"late completion skips a grid point", 350200us, 100ms, 1ms, 400ms},
        {"exactly on a grid point gives the next", 200ms, 100ms, 1ms, 300ms},
        {"grid point too near: minimum distance", 180ms, 100ms, 30ms, 210ms},
        {"back on the grid after that", 210100us, 100ms, 30ms, 300ms},
        {"minimum exactly reaching the grid", 170ms, 100ms, 30ms, 200ms},
        {"interval below minimum: no grid", 5500us, 1ms, 100ms, 105500us},
        {"grid ahead: first tick itself", -5ms, 100ms, 50ms, 0ns},
        {"grid far ahead ignores the minimum", -1ns, 100ms, 50ms, 0ns},
        {"started 250 ms in the past", 250ms, 100ms, 1ms, 300ms},
        {"long tick-on-start callback", 150ms, 100ms, 1ms, 200ms},
        {"zero minimum interval", 99999999ns, 100ms, 0ms, 100ms},
        {"one hour later", 3600s + 1ns, 1000ms, 1ms, 3601s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(next_deadline(t0 + c.now, t0, c.interval, c.min_interval) - t0, c.deadline);
    }
}

}  // namespace
