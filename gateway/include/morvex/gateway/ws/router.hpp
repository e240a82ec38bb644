#pragma once

// Hands the route table and the managers to each route set of the WebSocket manager, once.

#include <memory>
#include <tuple>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/ws/commands/usb_device_manager.hpp"
#include "morvex/gateway/ws/commands/veskonet_device_manager.hpp"
#include "morvex/gateway/ws/route_handlers.hpp"

namespace morvex::gateway::sleep {
class manager;
}
namespace morvex::gateway::vault {
class manager;
}

namespace morvex::gateway::ws {

// Each route set offers a static `version` text and
// init(route_table&, sleep, vault, usb, veskonet) -> bool, which registers its paths.
template <typename... RouteSets>
class router {
public:
    bool init(route_table& table, std::shared_ptr<sleep::manager> sleep,
              std::shared_ptr<vault::manager> vault, std::shared_ptr<commands::usb_device_manager> usb,
              std::shared_ptr<commands::veskonet_device_manager> veskonet) {
        if (initialized) {
            MORVEX_LOG(warning, "WS routes are already initialized");
            return false;
        }
        routes = &table;
        sleep_manager = std::move(sleep);
        vault_manager = std::move(vault);
        usb_manager = std::move(usb);
        veskonet_manager = std::move(veskonet);
        // Stops at the first set that fails.
        initialized = std::apply([this](auto&... sets) { return (this->init_route_set(sets) && ...); }, route_sets);
        return initialized;
    }

    // Forgets the managers (see manager::detach).
    void detach() {
        sleep_manager.reset();
        vault_manager.reset();
        usb_manager.reset();
        veskonet_manager.reset();
        std::apply([](auto&... sets) { (sets.detach(), ...); }, route_sets);
    }

private:
    template <typename RouteSet>
    bool init_route_set(RouteSet& set) {
        if (!set.init(*routes, sleep_manager, vault_manager, usb_manager, veskonet_manager)) {
            MORVEX_LOG(warning, "unable to initialize WS {} routes", RouteSet::version);
            return false;
        }
        return true;
    }

    bool initialized = false;
    route_table* routes = nullptr;
    std::shared_ptr<sleep::manager> sleep_manager;
    std::shared_ptr<vault::manager> vault_manager;
    std::shared_ptr<commands::usb_device_manager> usb_manager;
    std::shared_ptr<commands::veskonet_device_manager> veskonet_manager;
    std::tuple<RouteSets...> route_sets;
};

}  // namespace morvex::gateway::ws
