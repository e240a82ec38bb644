#pragma once

// What a WebSocket route set registers for one request path: the five handlers the manager
// calls, always on its own executor.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/ws/websocket_channel.hpp"

namespace morvex::gateway::ws {

using channel_ptr = std::shared_ptr<websocket_channel>;
using query_params = std::map<std::string, std::string>;

struct route_handlers {
    // After the upgrade, before the client joins the broadcast list; false rejects it.
    std::function<bool(const channel_ptr& channel, const std::string& path, const query_params& params)> on_open;
    // Every message of an accepted client.
    std::function<void(const channel_ptr& channel, const std::string& message)> on_receive;
    // Once, after the client has left the table.
    std::function<void(const channel_ptr& channel)> on_close;
    // Every broadcast, once per connected client, before its triage.
    std::function<void(const nlohmann::json& message)> on_send;
    // Fills out with what the client gets; false skips the client.
    std::function<bool(const nlohmann::json& message, nlohmann::json& out)> on_send_triage;
};

// Request path (exact bytes) to its handlers; filled during init, never changed afterwards.
using route_table = std::unordered_map<std::string, route_handlers>;

}  // namespace morvex::gateway::ws
