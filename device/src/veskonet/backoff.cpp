/*
 * Computes a reconnect delay that grows from a base by a factor per attempt up to a cap, and
 * checks the settings that feed it.
 */
#include "morvex/device/veskonet/backoff.hpp"

#include <fmt/format.h>

namespace morvex::device::veskonet {

std::chrono::milliseconds reconnect_delay(std::uint64_t n, std::chrono::milliseconds base, std::uint32_t factor,
                                          std::chrono::milliseconds maximum) {
    if (base >= maximum) {
        return maximum;
    }
    if (factor <= 1 || n == 0) {
        return base;
    }
    // If the value already exceeds maximum divided by factor, multiplying would pass the cap, so
    // the cap is returned without the multiplication that could overflow. For example, with base
    // 1000, factor 2 and max 10000: n=3 gives 8000 and n=4 gives 10000.
    const auto limit = maximum.count() / factor;
    auto value = base.count();
    for (std::uint64_t i = 0; i < n; ++i) {
        if (value > limit) {
            return maximum;
        }
        value *= factor;
        if (value >= maximum.count()) {
            return maximum;
        }
    }
    return std::chrono::milliseconds(value);
}

// Returns a message for the first rule broken, or nullopt when all three hold.
std::optional<std::string> check_backoff(std::chrono::milliseconds interval, std::uint32_t factor,
                                         std::chrono::milliseconds maximum) {
    if (interval.count() <= 0) {
        return fmt::format("veskonet client list interval({}ms) must be above 0", interval.count());
    }
    if (maximum < interval) {
        return fmt::format("veskonet reconnect backoff max({}ms) is below the client list interval({}ms)",
                           maximum.count(), interval.count());
    }
    if (factor < 1) {
        return fmt::format("veskonet reconnect backoff factor({}) must be at least 1", factor);
    }
    return std::nullopt;
}

}  // namespace morvex::device::veskonet
