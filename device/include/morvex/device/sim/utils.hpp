#pragma once

// Helpers of the device simulator that the service's configuration also needs.

#include <nlohmann/json_fwd.hpp>

namespace morvex::device::sim::utils {

// The two simulated devices the service runs by default, keyed by serial number. Built afresh
// from a fixed text at every call; numbers written with a fraction part are floating.
nlohmann::json default_devices();

}  // namespace morvex::device::sim::utils
