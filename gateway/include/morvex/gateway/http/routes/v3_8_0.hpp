/*
 * Declares the route set of version 3.8.0. init registers its routes once, holding the sleep,
 * vault and MQTT managers in fields. The USB and lumivane handlers each cover a device list, a
 * measurement list and one measurement, and take the sleep and vault managers. The two MQTT
 * handlers take the sleep and MQTT managers instead. Each handler gets the request context and
 * returns an int.
 */
#pragma once

// The routes of interface version 3.8.0.

#include <memory>

#include "morvex/gateway/http/routes/managers.hpp"
#include "morvex/gateway/http/server/context.hpp"
#include "morvex/gateway/http/server/service.hpp"

namespace morvex::gateway::http::routes {

class v3_8_0 {
public:
    // Registers the routes once; false, with a warning, on a second call.
    bool init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
              std::shared_ptr<vault::manager> vault_manager, std::shared_ptr<mqtt::manager> mqtt_manager);

    // Managers are passed as shared_ptr by value, so each call holds its own reference for as long
    // as it runs.
    int usb_devices(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager);
    int usb_measurements(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager);
    int usb_measurement(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager);
    int lumivane_devices(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager);
    int lumivane_measurements(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager);
    int lumivane_measurement(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager);

    // The MQTT client administration routes (POST add_mqtt_clients and remove_mqtt_client).
    int add_mqtt_client(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                        std::shared_ptr<mqtt::manager> mqtt_manager);
    int remove_mqtt_client(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                           std::shared_ptr<mqtt::manager> mqtt_manager);

private:
    // Set by the first successful init; a later call sees it and refuses.
    bool initialized = false;
    std::shared_ptr<sleep::manager> sleep;
    std::shared_ptr<vault::manager> vault;
    std::shared_ptr<mqtt::manager> mqtt;
};

}  // namespace morvex::gateway::http::routes
