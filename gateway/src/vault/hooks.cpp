/*
 * Wires the vault's callback lists to the MQTT and WebSocket handles and runs each list.
 * register_hooks keeps the handles in the state and appends one callback per list: MQTT ones
 * publish built messages, WebSocket ones send timestamped events, and a WebSocket client's arrival
 * triggers replay. The process functions run a list in order with the documents given;
 * on_ws_client_connected posts that replay onto the executor passed in.
 */
#include <chrono>
#include <string>

#include <asio/post.hpp>

#include "morvex/gateway/vault/manager.hpp"
#include "vault/guarded.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {
namespace {

using mqtt_builder = mqtt::handle::manager::builder;

// Builds one MQTT message and publishes it unless its builder refused the device.
void publish(const mqtt::handle::manager& mqtt, mqtt_builder build, const nlohmann::json& device) {
    std::string topic;
    std::string payload;
    // Nothing is published when the builder is null, returns false or leaves the topic empty.
    if (build != nullptr && build(topic, payload, device) && !topic.empty()) {
        mqtt.publish(topic, payload);
    }
}

template <typename List, typename... Documents>
void run_all(const List& callbacks, const Documents&... documents) {
    for (const auto& callback : callbacks) {
        // Empty entries in a list are skipped.
        if (callback) {
            callback(documents...);
        }
    }
}

}  // namespace

void manager::register_hooks(const mqtt::handle::manager& mqtt, const ws::handle::manager& ws) {
    // A hook builds its message only when someone is there to get it: a broker client behind the
    // MQTT handle, a WebSocket client behind the WebSocket one. A newcomer gets the stored
    // state through its replay instead.
    auto& s = *state_;
    s.mqtt = mqtt;
    s.ws = ws;
    // Capturing the reference parameter by copy gives each callback its own copy of the handle.
    s.on_add_device_callbacks.emplace_back([mqtt](const nlohmann::json& device, const nlohmann::json&) {
        if (mqtt.has_listener()) {
            // A new device gets its connected, meta and values messages in that order; an update
            // republishes values only.
            publish(mqtt, mqtt.device_connected_message, device);
            publish(mqtt, mqtt.meta_message, device);
            publish(mqtt, mqtt.values_message, device);
        }
    });
    s.on_remove_device_callbacks.emplace_back([mqtt](const nlohmann::json& device) {
        if (mqtt.has_listener()) {
            publish(mqtt, mqtt.device_disconnected_message, device);
        }
    });
    s.on_update_device_callbacks.emplace_back([mqtt](const nlohmann::json& device) {
        if (mqtt.has_listener()) {
            publish(mqtt, mqtt.values_message, device);
        }
    });
    s.on_add_exhaustive_device_callbacks.emplace_back(
        [ws](const nlohmann::json& exhaustive_device, const nlohmann::json& exhaustive_product) {
            // A null event builder sends nothing.
            if (ws.has_listener() && ws.add_event != nullptr) {
                ws.send_message(ws.add_event(std::chrono::system_clock::now(), exhaustive_device, exhaustive_product));
            }
        });
    // Only this callback takes a send function; it replays the stored state through it.
    s.on_ws_client_connected_callbacks.emplace_back([this](const send_function& send) { replay(send); });
    s.on_remove_exhaustive_device_callbacks.emplace_back([ws](const nlohmann::json& exhaustive_device) {
        if (ws.has_listener() && ws.remove_event != nullptr) {
            ws.send_message(ws.remove_event(std::chrono::system_clock::now(), exhaustive_device));
        }
    });
    s.on_update_exhaustive_device_callbacks.emplace_back(
        [ws](const nlohmann::json& exhaustive_device, const nlohmann::json&) {
            if (ws.has_listener() && ws.update_value != nullptr) {
                ws.send_message(ws.update_value(std::chrono::system_clock::now(), exhaustive_device));
            }
        });
}

void manager::on_ws_client_connected(asio::any_io_executor executor, send_function send) {
    // The replay runs on the executor the caller gives, guarded so a throw does not reach its
    // thread.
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
