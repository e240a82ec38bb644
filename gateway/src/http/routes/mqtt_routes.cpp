// The MQTT client administration handlers of each route set: the same checks and replies, in
// the reply style of the set's interface version.

#include "http/routes/mqtt_handlers.hpp"
#include "morvex/gateway/http/routes/expert/v3_6_0.hpp"
#include "morvex/gateway/http/routes/v3_6_0.hpp"
#include "morvex/gateway/http/routes/v3_7_0.hpp"
#include "morvex/gateway/http/routes/v3_8_0.hpp"

namespace morvex::gateway::http::routes {

using detail::reply_style;

// Defines a route set's two member handlers as thin forwards to the shared detail handlers, fixing
// the reply style for that set. The managers arrive by value, as copies taken by the route lambda
// when the request is served, and are passed on by reference.
#define MORVEX_MQTT_HANDLERS(set, style)                                                                         \
    int set::add_mqtt_client(const std::shared_ptr<server::context>& ctx,                                       \
                             std::shared_ptr<sleep::manager> sleep_manager,                                      \
                             std::shared_ptr<mqtt::manager> mqtt_manager) {                                      \
        return detail::add_mqtt_client(ctx, sleep_manager, mqtt_manager, style);                                 \
    }                                                                                                            \
    int set::remove_mqtt_client(const std::shared_ptr<server::context>& ctx,                                    \
                                std::shared_ptr<sleep::manager> sleep_manager,                                   \
                                std::shared_ptr<mqtt::manager> mqtt_manager) {                                   \
        return detail::remove_mqtt_client(ctx, sleep_manager, mqtt_manager, style);                              \
    }

// Both 3.6.0 sets, plain and expert, answer with "success" booleans, and 3.7.0 and 3.8.0 answer
// with "message" texts, matching the style column of route_sets. The macro is undefined right
// after these uses so its name does not reach later code in this translation unit.
MORVEX_MQTT_HANDLERS(expert::v3_6_0, reply_style::success)
MORVEX_MQTT_HANDLERS(v3_6_0, reply_style::success)
MORVEX_MQTT_HANDLERS(v3_7_0, reply_style::message)
MORVEX_MQTT_HANDLERS(v3_8_0, reply_style::message)

#undef MORVEX_MQTT_HANDLERS

}  // namespace morvex::gateway::http::routes
