#pragma once

// How the vault publishes through every MQTT broker client without knowing the MQTT classes:
// the publish callback, whether anyone listens, and the builders of the messages it publishes.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::mqtt::handle {

struct manager {
    // Builds one message (topic relative to a client, payload) from a device document; false
    // when it refuses the device, which is then published nothing for.
    using builder = bool (*)(std::string& topic, std::string& payload, const nlohmann::json& device);

    // The standard builders, no publisher: a handle without a target.
    manager();

    // Binds the handle to one MQTT manager; the callbacks hold their own share of it. Messages
    // are built only while the manager has a broker client.
    template <typename Mqtt>
    explicit manager(std::shared_ptr<Mqtt> target) : manager() {
        publish = [target](const std::string& topic, const std::string& payload) { target->publish(topic, payload); };
        if constexpr (requires { target->has_clients(); }) {
            listening = [target] { return target->has_clients(); };
        }
        owner = target;
    }

    // Whether a message built now may reach someone; an empty callback means always.
    bool has_listener() const { return static_cast<bool>(publish) && (!listening || listening()); }

    std::function<void(const std::string& topic, const std::string& payload)> publish;
    std::function<bool()> listening;
    builder device_connected_message = nullptr;
    builder meta_message = nullptr;
    builder values_message = nullptr;
    builder device_disconnected_message = nullptr;
    std::shared_ptr<void> owner;
};

}  // namespace morvex::gateway::mqtt::handle
