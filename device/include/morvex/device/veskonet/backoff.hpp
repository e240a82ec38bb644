#pragma once

// The reconnect back-off of the hub manager: base × factor^n, capped, never overflowing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace morvex::device::veskonet {

std::chrono::milliseconds reconnect_delay(std::uint64_t failed_attempts, std::chrono::milliseconds base,
                                          std::uint32_t factor, std::chrono::milliseconds maximum);

// What is wrong with the settings, if anything: the interval must be above 0, the maximum not
// below it, the factor at least 1.
std::optional<std::string> check_backoff(std::chrono::milliseconds interval, std::uint32_t factor,
                                         std::chrono::milliseconds maximum);

}  // namespace morvex::device::veskonet
