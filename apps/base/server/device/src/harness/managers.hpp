#pragma once

// The managers of one run and the fixed order in which they are created, wired, initialised,
// started and stopped. Each manager adds its part to each function below, at its place in the
// order that the function's comment gives.

#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "harness/default_units.hpp"
#include "harness/thread_pools.hpp"
#include "morvex/device/handle/vault.hpp"
#include "morvex/device/sim/manager.hpp"
#include "morvex/device/usb/manager.hpp"
#include "morvex/device/veskonet/manager.hpp"
#include "morvex/gateway/http/manager.hpp"
#include "morvex/gateway/mqtt/manager.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/ws/manager.hpp"
#include "morvex/gateway/ws/routes/v3_8_0.hpp"

namespace morvex::server::device {

// Shared pointers to the managers, in creation order: sleep, vault, HTTP, WebSocket, veskonet,
// USB, simulator, MQTT.
struct managers {
    std::shared_ptr<gateway::sleep::manager> sleep;
    std::shared_ptr<gateway::vault::manager> vault;
    std::shared_ptr<morvex::device::sim::manager> sim;
    std::shared_ptr<gateway::http::service_manager> http;
    std::shared_ptr<gateway::ws::manager<gateway::ws::routes::v3_8_0>> ws;
    std::shared_ptr<morvex::device::usb::manager> usb;
    std::shared_ptr<morvex::device::veskonet::manager> veskonet;
    std::shared_ptr<gateway::mqtt::manager> mqtt;
    // Each device source's init takes its copy of this handle.
    morvex::device::handle::vault::manager vault_handle;
};

// Creates every manager on its pool from its settings, in creation order.
managers create_managers(const config& record, thread_pools& pools, const std::string& service_name);

// Wires the handles and initialises, in the order vault, veskonet, USB, simulator, WebSocket,
// HTTP, MQTT. The first failure logs its message and gives false.
bool init_managers(managers& all, const default_units& units);

// Starts, in the order sleep, MQTT, veskonet, USB, simulator, WebSocket, HTTP. The first failure
// logs its message and gives false.
bool start_managers(managers& all);

// Stops every manager before joining its pool, so that each join returns: sleep, veskonet, USB
// and simulator, then their pools and the vault's; last MQTT and WebSocket with their pools.
void stop_managers(managers& all, thread_pools& pools);

// Drops the references in the reverse order of creation; the HTTP server stops with its manager.
void release_managers(managers& all);

}  // namespace morvex::server::device
