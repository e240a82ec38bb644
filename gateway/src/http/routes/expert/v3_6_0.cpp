#include "morvex/gateway/http/routes/expert/v3_6_0.hpp"

#include <utility>

#include "morvex/common/log/log.hpp"

namespace morvex::gateway::http::routes::expert {

bool v3_6_0::init(server::service&, std::shared_ptr<sleep::manager> sleep_manager,
                  std::shared_ptr<mqtt::manager> mqtt_manager) {
    if (initialized) {
        MORVEX_LOG(warning, "HTTP expert v3.6.0 routes are already initialized");
        return false;
    }
    sleep = std::move(sleep_manager);
    mqtt = std::move(mqtt_manager);
    // The broker client routes join here with the MQTT publisher.
    initialized = true;
    return true;
}

}  // namespace morvex::gateway::http::routes::expert
