#include <nlohmann/json.hpp>

#include "morvex/device/sim/utils.hpp"

namespace morvex::device::sim::utils {

namespace {

// Periods are in milliseconds. The form of each number (fraction part or not) is kept on purpose.
constexpr const char* default_devices_text = R"({
    "SIM0001": {
        "model": "VCP-GOS360",
        "channels": {
            "temperature": {"min": 15.0, "max": 30.0, "mean": 22.0, "stddev": 2.0, "period": 30000}
        }
    },
    "SIM0002": {
        "model": "VCP-WYL520",
        "channels": {
            "atmospheric_pressure": {
                "min": 98000, "max": 103000, "mean": 101000, "stddev": 300, "period": 30000,
                "wave": {"amplitude": 800, "period": 600000, "phase": 0}
            },
            "temperature": {"min": 18, "max": 26, "mean": 22, "stddev": 1.0, "period": 30000},
            "relative_humidity": {"min": 30, "max": 60, "mean": 45, "stddev": 2, "period": 30000}
        }
    }
})";

}  // namespace

nlohmann::json default_devices() { return nlohmann::json::parse(default_devices_text); }

}  // namespace morvex::device::sim::utils
