/*
 * Registers the 3.7.0 routes by hand: device list, all measurements and one measurement for both
 * USB and lumivane devices, plus adding and removing MQTT clients. init stores the three managers
 * on the object. Each route's lambda captures this and passes those stored members to its handler
 * when a request arrives, so the object must outlive the service's use of these routes. Device
 * handlers forward to the shared detail functions with a device family and a pair of option flags.
 */
#include "morvex/gateway/http/routes/v3_7_0.hpp"

#include <utility>

#include "http/routes/device_handlers.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::gateway::http::routes {

bool v3_7_0::init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
              std::shared_ptr<vault::manager> vault_manager, std::shared_ptr<mqtt::manager> mqtt_manager) {
    // A second call is refused before anything changes, so routes are not added twice and the
    // stored managers are not replaced.
    if (initialized) {
        MORVEX_LOG(warning, "HTTP v3.7.0 routes are already initialized");
        return false;
    }
    // The managers are stored before any route is added. The lambdas read these members at request
    // time, not at registration.
    sleep = std::move(sleep_manager);
    vault = std::move(vault_manager);
    mqtt = std::move(mqtt_manager);
    service.add("GET", "/3.7.0/devices/usb", [this](const std::shared_ptr<server::context>& ctx) { return usb_devices(ctx, sleep, vault); });
    service.add("GET", "/3.7.0/devices/usb/measurements", [this](const std::shared_ptr<server::context>& ctx) { return usb_measurements(ctx, sleep, vault); });
    // {serial} is a path segment the service captures into the request parameters for the handler.
    service.add("GET", "/3.7.0/devices/usb/{serial}/measurement", [this](const std::shared_ptr<server::context>& ctx) { return usb_measurement(ctx, sleep, vault); });
    service.add("GET", "/3.7.0/devices/lumivane", [this](const std::shared_ptr<server::context>& ctx) { return lumivane_devices(ctx, sleep, vault); });
    service.add("GET", "/3.7.0/devices/lumivane/measurements", [this](const std::shared_ptr<server::context>& ctx) { return lumivane_measurements(ctx, sleep, vault); });
    service.add("GET", "/3.7.0/devices/lumivane/{serial}/measurement", [this](const std::shared_ptr<server::context>& ctx) { return lumivane_measurement(ctx, sleep, vault); });
    // Unlike the device routes these are POST, and they receive the MQTT manager in place of the
    // vault manager.
    service.add("POST", "/3.7.0/add_mqtt_clients", [this](const std::shared_ptr<server::context>& ctx) { return add_mqtt_client(ctx, sleep, mqtt); });
    service.add("POST", "/3.7.0/remove_mqtt_client", [this](const std::shared_ptr<server::context>& ctx) { return remove_mqtt_client(ctx, sleep, mqtt); });
    // Set only after every route has been added, so a later call is refused by the check above.
    initialized = true;
    return true;
}

int v3_7_0::usb_devices(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager) {
    return detail::devices(ctx, sleep_manager, vault_manager, detail::family::usb, {false, false});
}

int v3_7_0::usb_measurements(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager) {
    return detail::measurements(ctx, sleep_manager, vault_manager, detail::family::usb, {false, false});
}

int v3_7_0::usb_measurement(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager) {
    return detail::measurement(ctx, sleep_manager, vault_manager, detail::family::usb, {false, false});
}

int v3_7_0::lumivane_devices(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager) {
    // The lumivane device list is the only handler here that passes true as the first option flag.
    // Every other handler passes {false, false}.
    return detail::devices(ctx, sleep_manager, vault_manager, detail::family::lumivane, {true, false});
}

int v3_7_0::lumivane_measurements(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager) {
    return detail::measurements(ctx, sleep_manager, vault_manager, detail::family::lumivane, {false, false});
}

int v3_7_0::lumivane_measurement(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager) {
    return detail::measurement(ctx, sleep_manager, vault_manager, detail::family::lumivane, {false, false});
}

}  // namespace morvex::gateway::http::routes
