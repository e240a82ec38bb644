#pragma once

// How the vault broadcasts to every WebSocket client, and how the HTTP server finds the
// WebSocket service it serves upgrades with, without knowing the WebSocket manager's class:
// the broadcast, whether anyone listens, and the builders of the messages it broadcasts.

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::ws {
struct websocket_service;
}

namespace morvex::gateway::ws::handle {

struct manager {
    using time_point = std::chrono::system_clock::time_point;
    using add_builder = nlohmann::json (*)(time_point time, const nlohmann::json& exhaustive_device,
                                           const nlohmann::json& exhaustive_product);
    using device_builder = nlohmann::json (*)(time_point time, const nlohmann::json& exhaustive_device);

    // The standard builders, no broadcast: a handle without a target.
    manager();

    // Binds the handle to one WebSocket manager and its service member. Messages are built only
    // while the manager has a client.
    template <typename Ws>
    explicit manager(std::shared_ptr<Ws> target) : manager() {
        // The message is handed over, not copied: it is built for this one broadcast.
        send_message = [target](auto&& message) { target->send_message(std::forward<decltype(message)>(message)); };
        if constexpr (requires { target->has_clients(); }) {
            listening = [target] { return target->has_clients(); };
        }
        service = &target->service;
        owner = target;
    }

    // Whether a message built now may reach someone; an empty callback means always.
    bool has_listener() const { return static_cast<bool>(send_message) && (!listening || listening()); }

    std::function<void(nlohmann::json message)> send_message;
    std::function<bool()> listening;
    add_builder add_event = nullptr;
    device_builder remove_event = nullptr;
    device_builder update_value = nullptr;
    websocket_service* service = nullptr;
    std::shared_ptr<void> owner;
};

}  // namespace morvex::gateway::ws::handle
