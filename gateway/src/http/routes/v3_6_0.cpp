/*
 * Registers the 3.6.0 route set: the USB device list, all USB measurements, one USB measurement,
 * and adding and removing MQTT clients, all through the shared table-driven registration. Each
 * handler forwards to a shared detail function with the managers it receives. Device and
 * measurement routes also pass this version's step setting from the route table. MQTT routes pass
 * its style setting instead.
 */
#include "morvex/gateway/http/routes/v3_6_0.hpp"

#include <utility>

#include "http/routes/route_sets.hpp"

namespace morvex::gateway::http::routes {

namespace {

// A reference into the shared route_sets table, so every handler below reads its per-version
// settings from that one row.
constexpr const detail::route_set_row& v3_6_0_row = detail::route_sets.v3_6_0;

}  // namespace

bool v3_6_0::init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
                  std::shared_ptr<vault::manager> vault_manager, std::shared_ptr<mqtt::manager> mqtt_manager) {
    // The managers are moved into the registration. Each handler gets them again as call arguments
    // and reads no manager members itself.
    return detail::register_route_set(service, v3_6_0_row, *this,
                                      {.usb_devices = &v3_6_0::usb_devices,
                                       .usb_measurements = &v3_6_0::measurements,
                                       .usb_measurement = &v3_6_0::measurement,
                                       .add_mqtt_clients = &v3_6_0::add_mqtt_client,
                                       .remove_mqtt_client = &v3_6_0::remove_mqtt_client},
                                      {initialized, sleep, &vault, &mqtt}, std::move(sleep_manager),
                                      std::move(vault_manager), std::move(mqtt_manager));
}

int v3_6_0::usb_devices(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                        std::shared_ptr<vault::manager> vault_manager) {
    return detail::devices(ctx, sleep_manager, vault_manager, detail::family::usb, v3_6_0_row.step);
}

int v3_6_0::measurements(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                         std::shared_ptr<vault::manager> vault_manager) {
    // Same family and step as the device list, so the three USB routes of this version behave
    // alike.
    return detail::measurements(ctx, sleep_manager, vault_manager, detail::family::usb, v3_6_0_row.step);
}

int v3_6_0::measurement(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                        std::shared_ptr<vault::manager> vault_manager) {
    return detail::measurement(ctx, sleep_manager, vault_manager, detail::family::usb, v3_6_0_row.step);
}

int v3_6_0::add_mqtt_client(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                            std::shared_ptr<mqtt::manager> mqtt_manager) {
    // MQTT routes take the row's style rather than its step, and get the MQTT manager in place of
    // the vault.
    return detail::add_mqtt_client(ctx, sleep_manager, mqtt_manager, v3_6_0_row.style);
}

int v3_6_0::remove_mqtt_client(const std::shared_ptr<server::context>& ctx,
                               std::shared_ptr<sleep::manager> sleep_manager,
                               std::shared_ptr<mqtt::manager> mqtt_manager) {
    return detail::remove_mqtt_client(ctx, sleep_manager, mqtt_manager, v3_6_0_row.style);
}

}  // namespace morvex::gateway::http::routes
