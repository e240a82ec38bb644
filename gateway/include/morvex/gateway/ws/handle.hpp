#pragma once

// How the vault broadcasts to every WebSocket client, and how the HTTP server finds the
// WebSocket service it serves upgrades with, without knowing the WebSocket manager's class.

#include <functional>
#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::ws {
struct websocket_service;
}

namespace morvex::gateway::ws::handle {

struct manager {
    manager() = default;

    // Binds the handle to one WebSocket manager and its service member.
    template <typename Ws>
    explicit manager(std::shared_ptr<Ws> target)
        : send_message([target](const nlohmann::json& message) { target->send_message(message); }),
          service(&target->service),
          owner(target) {}

    std::function<void(const nlohmann::json& message)> send_message;
    websocket_service* service = nullptr;
    std::shared_ptr<void> owner;
};

}  // namespace morvex::gateway::ws::handle
