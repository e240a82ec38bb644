#pragma once

// The MQTT client administration handlers that every route set from 3.6.0 on serves: they check
// the request, hand the change to the MQTT manager and reply at once.

#include <memory>

#include "morvex/gateway/http/routes/managers.hpp"
#include "morvex/gateway/http/server/context.hpp"

namespace morvex::gateway::http::routes::detail {

// How a route set words its replies: {"success": true} or {"success": false, "reason": text}
// (3.6.0), or {"message": text} with "success" for an accepted request (3.7.0 on).
enum class reply_style { success, message };

int add_mqtt_client(const std::shared_ptr<server::context>& ctx, const std::shared_ptr<sleep::manager>& sleep,
                    const std::shared_ptr<mqtt::manager>& mqtt, reply_style style);
int remove_mqtt_client(const std::shared_ptr<server::context>& ctx, const std::shared_ptr<sleep::manager>& sleep,
                       const std::shared_ptr<mqtt::manager>& mqtt, reply_style style);

}  // namespace morvex::gateway::http::routes::detail
