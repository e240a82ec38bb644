/*
 * Gives reconnect delays that start at the minimum, double after each wait up to the maximum, and
 * go back to the minimum on reset. Negative bounds count as zero.
 */
#include "morvex/gateway/mqtt/reconnect_backoff.hpp"

#include <algorithm>

namespace morvex::gateway::mqtt {

reconnect_backoff::reconnect_backoff(std::chrono::milliseconds min_delay, std::chrono::milliseconds max_delay)
    : min_delay_(std::max(min_delay, std::chrono::milliseconds::zero())),
      max_delay_(std::max(max_delay, std::chrono::milliseconds::zero())),
      next_(std::min(min_delay_, max_delay_)) {}

std::chrono::milliseconds reconnect_backoff::next_wait() {
    const auto wait = next_;
    // A zero start still grows: waits of 0, 1, 2 and 4 ms, unless the maximum is 0.
    const auto doubled = std::max(wait * 2, std::chrono::milliseconds(1));
    next_ = std::min(doubled, max_delay_);
    return wait;
}

void reconnect_backoff::reset() { next_ = std::min(min_delay_, max_delay_); }

}  // namespace morvex::gateway::mqtt
