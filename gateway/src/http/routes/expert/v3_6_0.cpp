#include "morvex/gateway/http/routes/expert/v3_6_0.hpp"

#include <utility>

#include "morvex/common/log/log.hpp"

namespace morvex::gateway::http::routes::expert {

bool v3_6_0::init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
                  std::shared_ptr<mqtt::manager> mqtt_manager) {
    if (initialized) {
        MORVEX_LOG(warning, "HTTP expert v3.6.0 routes are already initialized");
        return false;
    }
    sleep = std::move(sleep_manager);
    mqtt = std::move(mqtt_manager);
    service.add("POST", "/expert/3.6.0/add_mqtt_clients", [this](const std::shared_ptr<server::context>& ctx) { return add_mqtt_client(ctx, sleep, mqtt); });
    service.add("POST", "/expert/3.6.0/remove_mqtt_client", [this](const std::shared_ptr<server::context>& ctx) { return remove_mqtt_client(ctx, sleep, mqtt); });
    initialized = true;
    return true;
}

}  // namespace morvex::gateway::http::routes::expert
