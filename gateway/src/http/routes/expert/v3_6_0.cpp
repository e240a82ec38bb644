/*
 * Registers the expert 3.6.0 route set from its row in the route table. Only the two MQTT
 * administration routes are served, and each forwards to the shared handlers in the set's reply
 * style. The set holds no vault manager, so no vault member and no vault manager are passed.
 */
#include "morvex/gateway/http/routes/expert/v3_6_0.hpp"

#include <utility>

#include "http/routes/route_sets.hpp"

namespace morvex::gateway::http::routes::expert {

namespace {

constexpr const detail::route_set_row& row = detail::route_sets.expert_v3_6_0;

}  // namespace

bool v3_6_0::init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
                  std::shared_ptr<mqtt::manager> mqtt_manager) {
    // The handler table leaves every device reader null, so only the two POST routes under
    // /expert/3.6.0 are added. A second init logs a warning and returns false.
    return detail::register_route_set(
        service, row, *this,
        {.add_mqtt_clients = &v3_6_0::add_mqtt_client, .remove_mqtt_client = &v3_6_0::remove_mqtt_client},
        {initialized, sleep, nullptr, &mqtt}, std::move(sleep_manager), nullptr, std::move(mqtt_manager));
}

int v3_6_0::add_mqtt_client(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                            std::shared_ptr<mqtt::manager> mqtt_manager) {
    // row.style is reply_style::success, so replies read {"success": true}, or {"success": false,
    // "reason": text}.
    return detail::add_mqtt_client(ctx, sleep_manager, mqtt_manager, row.style);
}

int v3_6_0::remove_mqtt_client(const std::shared_ptr<server::context>& ctx,
                               std::shared_ptr<sleep::manager> sleep_manager,
                               std::shared_ptr<mqtt::manager> mqtt_manager) {
    return detail::remove_mqtt_client(ctx, sleep_manager, mqtt_manager, row.style);
}

}  // namespace morvex::gateway::http::routes::expert
