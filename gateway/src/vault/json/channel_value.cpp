/*
 * Reads one channel's value from a device document shaped {"channels": {key: {"value": ...}}},
 * giving null, an empty string or an empty reading wherever a level is missing or of the wrong
 * type.
 */
#include "morvex/gateway/vault/json/channel_value.hpp"

#include <nlohmann/json.hpp>

namespace morvex::gateway::vault {

const nlohmann::json* channel_value(const nlohmann::json& device, const std::string& key) {
    if (!device.is_object()) {
        return nullptr;
    }
    const auto channels = device.find("channels");
    if (channels == device.end() || !channels->is_object()) {
        return nullptr;
    }
    const auto channel = channels->find(key);
    if (channel == channels->end() || !channel->is_object()) {
        return nullptr;
    }
    const auto value = channel->find("value");
    return value == channel->end() ? nullptr : &*value;
}

std::string value_text(const nlohmann::json* value, const char* name) {
    if (value == nullptr || !value->is_object()) {
        return {};
    }
    const auto member = value->find(name);
    return member != value->end() && member->is_string() ? member->get<std::string>() : std::string{};
}

channel_reading read_channel(const nlohmann::json& device, const std::string& key) {
    const auto* value = channel_value(device, key);
    channel_reading reading;
    if (value == nullptr || !value->is_object()) {
        return reading;
    }
    // An error member wins over a magnitude, and a non-string error still marks the reading an
    // error with empty text.
    if (value->contains("error")) {
        reading.type = channel_reading::kind::error;
        reading.error = value_text(value, "error");
        return reading;
    }
    const auto magnitude = value->find("magnitude");
    // {"magnitude": 21.5} reads as number 21.5; a missing or non-numeric magnitude leaves the
    // reading at its default kind.
    if (magnitude != value->end() && magnitude->is_number()) {
        reading.type = channel_reading::kind::number;
        reading.magnitude = magnitude->get<double>();
    }
    return reading;
}

}  // namespace morvex::gateway::vault
