#pragma once

// The waits of a broker client between connection attempts.

#include <chrono>

namespace morvex::gateway::mqtt {

// The first wait is the minimum, each further wait doubles, never beyond the maximum (which
// also caps the minimum); reset starts again from the minimum after a good connection. A zero
// minimum still grows (0, 1, 2, 4 ms...), so a refusing broker is never hammered in a spin.
class reconnect_backoff {
public:
    reconnect_backoff(std::chrono::milliseconds min_delay, std::chrono::milliseconds max_delay);

    // The wait before the next attempt; the one after it will be longer, up to the maximum.
    std::chrono::milliseconds next_wait();
    void reset();

private:
    std::chrono::milliseconds min_delay_;
    std::chrono::milliseconds max_delay_;
    std::chrono::milliseconds next_;
};

}  // namespace morvex::gateway::mqtt
