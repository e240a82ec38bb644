/*
 * Checks the global simulator timings and noise settings in a fixed order. The first failure is
 * logged and the function returns false; otherwise it hands the device definitions to
 * validate_devices with the publish interval.
 */
#include <cmath>

#include <fmt/chrono.h>
#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/device/sim/utils.hpp"

namespace morvex::device::sim::utils {

using std::chrono::milliseconds;

bool validate_config(milliseconds manager_interval, milliseconds tick_interval, milliseconds publish_interval,
                     milliseconds noise_slow_period, const nlohmann::json& devices, double noise_fast_ratio) {
    if (manager_interval < milliseconds(1)) {
        MORVEX_LOG(warning, "sim manager_interval({}) must be positive", manager_interval);
        return false;
    }
    // Short-circuiting evaluates the modulo only after tick_interval is known to be at least 1 ms.
    // For example, publish 1000 ms with tick 250 ms passes, but tick 300 ms fails.
    if (publish_interval < milliseconds(1) || tick_interval < milliseconds(1) ||
        publish_interval % tick_interval != milliseconds(0)) {
        MORVEX_LOG(warning, "sim publish_interval({}) must be a positive multiple of sim tick_interval({})",
                   publish_interval, tick_interval);
        return false;
    }
    // NaN and infinities fail the std::isfinite check.
    if (!std::isfinite(noise_fast_ratio) || noise_fast_ratio < 0.0) {
        MORVEX_LOG(warning, "sim noise_fast_ratio({}) must be finite and non-negative", noise_fast_ratio);
        return false;
    }
    if (noise_slow_period < milliseconds(1)) {
        MORVEX_LOG(warning, "sim noise_slow_period({}) must be positive", noise_slow_period);
        return false;
    }
    // The publish interval is passed on because every channel period must be a multiple of it.
    return validate_devices(devices, publish_interval);
}

}  // namespace morvex::device::sim::utils
