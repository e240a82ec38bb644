/*
 * Rate-limits and writes the guard's refusal lines. admit keeps, for each reason, when its last
 * line was logged and how many refusals were dropped since. log_refusal reports that count with
 * the next line that gets through.
 */
#include "http/server/refusal_log.hpp"

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"

namespace morvex::gateway::http::server {

bool refusal_log_limiter::admit(guard_reason reason, clock::time_point now, std::uint64_t& suppressed) {
    // The reason's value indexes the slot array; at throws for an index beyond it.
    auto& slot = slots_.at(static_cast<std::size_t>(reason));
    // Lines at 0 s, refusals at 0.3 and 0.8 s suppressed; at 1.2 s a line is admitted with
    // suppressed 2.
    if (slot.logged_any && now - slot.last < std::chrono::seconds(1)) {
        ++slot.suppressed;
        return false;
    }
    suppressed = slot.suppressed;
    slot.logged_any = true;
    slot.last = now;
    slot.suppressed = 0;
    return true;
}

void log_refusal(const guard_refusal& refusal, refusal_log_limiter& limiter) {
    std::uint64_t suppressed = 0;
    if (!limiter.admit(refusal.reason, refusal_log_limiter::clock::now(), suppressed)) {
        return;
    }
    std::string what = describe(refusal.reason);
    // A missing Host has no value to show.
    if (refusal.reason != guard_reason::missing_host) {
        what += " (" + common::loggable_text(refusal.value) + ")";
    }
    if (suppressed == 0) {
        MORVEX_LOG(info, "http: refused a request with {}: {}", refusal.status, what);
    } else {
        MORVEX_LOG(info, "http: refused a request with {}: {}; {} more since the last such line", refusal.status, what,
                   suppressed);
    }
}

}  // namespace morvex::gateway::http::server
