#include "harness/managers.hpp"

#include "morvex/common/utils/scope_guard.hpp"

namespace morvex::server::device {

managers create_managers(const config&, thread_pools&, const std::string&) { return managers{}; }

bool init_managers(managers&) { return true; }

bool start_managers(managers&) { return true; }

void stop_managers(managers&, thread_pools& pools) {
    pools.sleep.join();
    pools.veskonet.join();
    pools.usb_execution.join();
    pools.usb_detection.join();
    pools.sim.join();
    pools.vault.join();
    // The MQTT and WebSocket managers go last: the others may still hand them work while they stop.
    common::scope_guard last({}, [&pools] {
        pools.mqtt.join();
        pools.ws.join();
    });
    last.enter();
    last.exit();
}

void release_managers(managers&) {}

}  // namespace morvex::server::device
