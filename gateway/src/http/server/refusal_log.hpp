#pragma once

// The guard's refusals in the log, so that a user sees why a page or a client was refused,
// without a flood of lines when something repeats the same request.

#include <array>
#include <chrono>
#include <cstdint>

#include "http/server/request_guard.hpp"

namespace morvex::gateway::http::server {

// At most one line a second for each reason; one per server, used on its worker thread.
class refusal_log_limiter {
public:
    using clock = std::chrono::steady_clock;

    // Whether a refusal for reason at now may be logged; when it may, suppressed is how many of
    // that reason were not logged since its last line.
    bool admit(guard_reason reason, clock::time_point now, std::uint64_t& suppressed);

private:
    struct slot {
        bool logged_any = false;
        clock::time_point last{};
        std::uint64_t suppressed = 0;
    };
    std::array<slot, guard_reason_count> slots_{};
};

// Logs the refusal at info with its value cut and escaped, when the limiter admits it.
void log_refusal(const guard_refusal& refusal, refusal_log_limiter& limiter);

}  // namespace morvex::gateway::http::server
