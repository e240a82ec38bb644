#pragma once

#include <chrono>

namespace morvex::common::detail {

// The next deadline of a repeating timer whose grid starts at first_tick: first_tick itself
// while it is still ahead; otherwise the first grid point after now (missed points skipped),
// but never nearer to now than min_interval. interval must be positive.
std::chrono::steady_clock::time_point next_deadline(std::chrono::steady_clock::time_point now,
                                                    std::chrono::steady_clock::time_point first_tick,
                                                    std::chrono::milliseconds interval,
                                                    std::chrono::milliseconds min_interval);

}  // namespace morvex::common::detail
