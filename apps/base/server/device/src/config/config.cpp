/*
 * Builds the record with the simulator's default devices, and lets a caller mark it loaded without
 * reading any document.
 */
#include "config/config.hpp"

#include "morvex/common/log/log.hpp"
#include "morvex/device/sim/utils.hpp"

namespace morvex::server::device {

config::config() : sim_devices(::morvex::device::sim::utils::default_devices()) {}

void config::skip_load() {
    if (is_loaded) {
        MORVEX_LOG(warning, "cannot skip load, already loaded");
        return;
    }
    is_loaded = true;
}

}  // namespace morvex::server::device
