/*
 * Declares the expert route set of version 3.6.0. init registers its routes on a service, holding
 * the sleep and MQTT managers in fields. The two handlers take the request context and those
 * managers and return an int. Unlike the versioned sets, it is given no vault manager.
 */
#pragma once

// The administration routes of version 3.6.0 under "/expert".

#include <memory>

#include "morvex/gateway/http/routes/managers.hpp"
#include "morvex/gateway/http/server/service.hpp"

namespace morvex::gateway::http::routes::expert {

class v3_6_0 {
public:
    bool init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
              std::shared_ptr<mqtt::manager> mqtt_manager);

    // The MQTT client administration routes (POST add_mqtt_clients and remove_mqtt_client).
    int add_mqtt_client(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                        std::shared_ptr<mqtt::manager> mqtt_manager);
    int remove_mqtt_client(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                           std::shared_ptr<mqtt::manager> mqtt_manager);

private:
    bool initialized = false;
    std::shared_ptr<sleep::manager> sleep;
    std::shared_ptr<mqtt::manager> mqtt;
};

}  // namespace morvex::gateway::http::routes::expert
