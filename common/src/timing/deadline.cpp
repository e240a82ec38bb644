/*
 * Computes the next grid point of a repeating timer.
 */
#include "timing/deadline.hpp"

#include <algorithm>

namespace morvex::common::detail {

std::chrono::steady_clock::time_point next_deadline(std::chrono::steady_clock::time_point now,
                                                    std::chrono::steady_clock::time_point first_tick,
                                                    std::chrono::milliseconds interval,
                                                    std::chrono::milliseconds min_interval) {
    if (now < first_tick) {
        return first_tick;
    }
    const std::chrono::nanoseconds step = interval;
    // With first_tick 0, interval 100 ms and now 250 ms, k is 3 and grid is 300 ms; a min_interval
    // of 80 ms pushes the result to 330 ms. At now 200 ms, k is still 3, so grid always lies
    // strictly after now.
    const auto k = (now - first_tick) / step + 1;
    const auto grid = first_tick + k * step;
    return std::max<std::chrono::steady_clock::time_point>(grid, now + min_interval);
}

}  // namespace morvex::common::detail
