#pragma once

// What the HTTP server calls for the WebSocket connections of its listener, on its worker thread.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "morvex/gateway/ws/websocket_channel.hpp"

namespace morvex::gateway::ws {

// The upgrade request of a connection.
struct websocket_request {
    std::string path;                           // percent-decoded
    std::map<std::string, std::string> params;  // query parameters, decoded ("+" as a space)
};

struct websocket_service {
    using channel_ptr = std::shared_ptr<websocket_channel>;

    // After the upgrade; the channel may be sent to at once.
    std::function<void(const channel_ptr& channel, const websocket_request& request)> on_open;
    // One whole message (fragments joined), text or binary.
    std::function<void(const channel_ptr& channel, const std::string& message)> on_message;
    // Exactly once per opened channel, whoever closed it.
    std::function<void(const channel_ptr& channel)> on_close;
};

}  // namespace morvex::gateway::ws
