#include <chrono>
#include <string>

#include <asio/post.hpp>

#include "morvex/gateway/mqtt/utils/messages.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/ws/utils/event_messages.hpp"
#include "vault/guarded.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {
namespace {

using mqtt_builder = bool (*)(std::string&, std::string&, const nlohmann::json&);

// Builds one MQTT message and publishes it unless its builder refused the device.
void publish(const mqtt::handle::manager& mqtt, mqtt_builder build, const nlohmann::json& device) {
    std::string topic;
    std::string payload;
    if (build(topic, payload, device) && !topic.empty()) {
        mqtt.publish(topic, payload);
    }
}

template <typename List, typename... Documents>
void run_all(const List& callbacks, const Documents&... documents) {
    for (const auto& callback : callbacks) {
        if (callback) {
            callback(documents...);
        }
    }
}

}  // namespace

void manager::register_hooks(const mqtt::handle::manager& mqtt, const ws::handle::manager& ws) {
    // Without a publisher or a broadcast behind a handle, its hooks build nothing.
    auto& s = *state_;
    s.on_add_device_callbacks.emplace_back([mqtt](const nlohmann::json& device, const nlohmann::json&) {
        if (mqtt.publish) {
            publish(mqtt, mqtt::utils::device_connected_message, device);
            publish(mqtt, mqtt::utils::meta_message, device);
            publish(mqtt, mqtt::utils::values_message, device);
        }
    });
    s.on_remove_device_callbacks.emplace_back([mqtt](const nlohmann::json& device) {
        if (mqtt.publish) {
            publish(mqtt, mqtt::utils::device_disconnected_message, device);
        }
    });
    s.on_update_device_callbacks.emplace_back([mqtt](const nlohmann::json& device) {
        if (mqtt.publish) {
            publish(mqtt, mqtt::utils::values_message, device);
        }
    });
    s.on_add_exhaustive_device_callbacks.emplace_back(
        [ws](const nlohmann::json& exhaustive_device, const nlohmann::json& exhaustive_product) {
            if (ws.send_message) {
                ws.send_message(
                    ws::utils::add_event(std::chrono::system_clock::now(), exhaustive_device, exhaustive_product));
            }
        });
    s.on_ws_client_connected_callbacks.emplace_back([this](const send_function& send) { replay(send); });
    s.on_remove_exhaustive_device_callbacks.emplace_back([ws](const nlohmann::json& exhaustive_device) {
        if (ws.send_message) {
            ws.send_message(ws::utils::remove_event(std::chrono::system_clock::now(), exhaustive_device));
        }
    });
    s.on_update_exhaustive_device_callbacks.emplace_back(
        [ws](const nlohmann::json& exhaustive_device, const nlohmann::json&) {
            if (ws.send_message) {
                ws.send_message(ws::utils::update_value(std::chrono::system_clock::now(), exhaustive_device));
            }
        });
}

void manager::on_ws_client_connected(asio::any_io_executor executor, send_function send) {
    asio::post(executor, [self = shared_from_this(), send = std::move(send)] {
        run_guarded("replay", [&] { self->process_on_ws_client_connected_callbacks(send); });
    });
}

void manager::process_on_ws_client_connected_callbacks(const send_function& send) const {
    run_all(state_->on_ws_client_connected_callbacks, send);
}

void manager::process_on_add_device_callbacks(const nlohmann::json& device, const nlohmann::json& product) const {
    run_all(state_->on_add_device_callbacks, device, product);
}

void manager::process_on_remove_device_callbacks(const nlohmann::json& device) const {
    run_all(state_->on_remove_device_callbacks, device);
}

void manager::process_on_update_device_callbacks(const nlohmann::json& device) const {
    run_all(state_->on_update_device_callbacks, device);
}

void manager::process_on_add_exhaustive_device_callbacks(const nlohmann::json& exhaustive_device,
                                                         const nlohmann::json& exhaustive_product) const {
    run_all(state_->on_add_exhaustive_device_callbacks, exhaustive_device, exhaustive_product);
}

void manager::process_on_remove_exhaustive_device_callbacks(const nlohmann::json& exhaustive_device) const {
    run_all(state_->on_remove_exhaustive_device_callbacks, exhaustive_device);
}

void manager::process_on_update_exhaustive_device_callbacks(const nlohmann::json& exhaustive_device,
                                                            const nlohmann::json& exhaustive_device_patch) const {
    run_all(state_->on_update_exhaustive_device_callbacks, exhaustive_device, exhaustive_device_patch);
}

}  // namespace morvex::gateway::vault
