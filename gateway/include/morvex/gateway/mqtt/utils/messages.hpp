#pragma once

// The MQTT messages of one device: a topic relative to the publishing client ("events/",
// "meta/" or "values/" followed by the serial) and a compact JSON payload, built from the
// device document. A builder that refuses the device leaves topic and payload untouched and
// returns false; its caller publishes nothing for it.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::mqtt::utils {

// {"event": "device connected", "product", "serial", "timestamp"}; refuses an empty channel list.
bool device_connected_message(std::string& topic, std::string& payload, const nlohmann::json& device);
// The same with "event": "device disconnected".
bool device_disconnected_message(std::string& topic, std::string& payload, const nlohmann::json& device);
// {channel: {"unit"}} for every listed channel; "{}" for none. Never refuses.
bool meta_message(std::string& topic, std::string& payload, const nlohmann::json& device);
// {"timestamp", channel: {"value"}}; a channel in error, or without a number, carries
// {"error": status name} instead. Refuses an empty channel list.
bool values_message(std::string& topic, std::string& payload, const nlohmann::json& device);

}  // namespace morvex::gateway::mqtt::utils
