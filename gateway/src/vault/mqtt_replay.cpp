/*
 * When an MQTT client connects, rebuilds the MQTT messages for every stored USB and lumivane
 * device and hands the whole batch to deliver in one call. The work is posted to the vault's
 * executor. For each device it tries the connected, meta and values builders in that order, so
 * each device's messages stay in that sequence.
 */
#include <string>
#include <utility>
#include <vector>

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/manager.hpp"
#include "vault/family.hpp"
#include "vault/guarded.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {
namespace {

using mqtt_messages = std::vector<std::pair<std::string, std::string>>;
using mqtt_builder = mqtt::handle::manager::builder;

// A builder that is unset, returns false or leaves the topic empty adds nothing; any other call
// adds one topic and payload pair.
void append(mqtt_messages& out, mqtt_builder build, const nlohmann::json& device) {
    std::string topic;
    std::string payload;
    if (build != nullptr && build(topic, payload, device) && !topic.empty()) {
        out.emplace_back(std::move(topic), std::move(payload));
    }
}

}  // namespace

void manager::on_mqtt_client_connected(std::function<void(mqtt_messages)> deliver) {
    // shared_from_this keeps the manager and its state alive until the posted work has run.
    asio::post(state_->executor, [self = shared_from_this(), deliver = std::move(deliver)] {
        run_guarded("mqtt replay", [&] {
            mqtt_messages out;
            const auto& mqtt = self->state_->mqtt;
            // The families with MQTT hooks: USB (simulated devices included) and devices on hubs.
            for (const auto kind : {family::usb, family::lumivane}) {
                // Built under the store's mutex: no copy of the whole store is needed.
                std::as_const(*stores_of(*self->state_, kind).devices).with([&](const nlohmann::json& devices) {
                    for (const auto& [serial, device] : devices.items()) {
                        append(out, mqtt.device_connected_message, device);
                        append(out, mqtt.meta_message, device);
                        append(out, mqtt.values_message, device);
                    }
                });
            }
            // An empty batch is still delivered, so the caller hears back even with no devices
            // stored.
            if (deliver) {
                deliver(std::move(out));
            }
        });
    });
}

}  // namespace morvex::gateway::vault
