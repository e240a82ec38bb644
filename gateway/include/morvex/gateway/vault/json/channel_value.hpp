#pragma once

// The one reader of a channel's latest value out of a device document, for every interface
// that serves values (HTTP measurements, MQTT values, WebSocket updates).

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::vault {

// The "value" member of the channel named key under "channels", looked up by member name (so
// a key may hold "/" or "~"); null when the device has no such channel or value.
const nlohmann::json* channel_value(const nlohmann::json& device, const std::string& key);

// The string member name of a channel's value; "" when absent or not a string.
std::string value_text(const nlohmann::json* value, const char* name);

// What a channel's value says: an error (with its text), a number, or no reading at all.
struct channel_reading {
    enum class kind { error, number, no_data } type = kind::no_data;
    std::string error;
    double magnitude = 0.0;
};
channel_reading read_channel(const nlohmann::json& device, const std::string& key);

}  // namespace morvex::gateway::vault
