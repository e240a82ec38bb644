#pragma once

// How the vault publishes through every MQTT broker client without knowing the MQTT classes.

#include <functional>
#include <memory>
#include <string>

namespace morvex::gateway::mqtt::handle {

struct manager {
    manager() = default;

    // Binds the handle to one MQTT manager; the callback holds its own share of it.
    template <typename Mqtt>
    explicit manager(std::shared_ptr<Mqtt> target)
        : publish([target](const std::string& topic, const std::string& payload) { target->publish(topic, payload); }),
          owner(target) {}

    std::function<void(const std::string& topic, const std::string& payload)> publish;
    std::shared_ptr<void> owner;
};

}  // namespace morvex::gateway::mqtt::handle
