#pragma once

// One JSON message to one WebSocket client, as compact text.

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/ws/websocket_channel.hpp"

namespace morvex::gateway::ws::utils {

// Compact, members in key order, UTF-8 as is; text that is not valid UTF-8 is replaced, never
// thrown on. The channel's answer (false: not connected, or at its output cap) is returned.
bool send_json(websocket_channel& channel, const nlohmann::json& message);

}  // namespace morvex::gateway::ws::utils
