#include "morvex/gateway/mqtt/utils/messages.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "morvex/common/json.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/vault/json/channel_value.hpp"
#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::gateway::mqtt::utils {
namespace {

using nlohmann::json;

// The members of one device document that the messages read.
struct device_fields {
    std::string serial;
    std::vector<std::string> channels;
};

device_fields read_fields(const json& device) {
    return {common::json::get_string(device, "/info/serial", ""),
            common::json::get_strings(device, "/channel_list", {})};
}

// The channel's value object, whatever the channel's name holds ("/" and "~" included).
std::string value_pointer(const std::string& channel, const char* member) {
    return "/channels/" + common::json::escape_pointer_token(channel) + "/value/" + member;
}

std::string first_timestamp(const json& device, const device_fields& fields) {
    return common::json::get_string(device, value_pointer(fields.channels.front(), "timestamp"), "");
}

bool refuse_empty(const device_fields& fields) {
    if (fields.channels.empty()) {
        MORVEX_LOG(warning, "invalid device JSON: channels cannot be empty");
        return true;
    }
    return false;
}

bool event_message(std::string& topic, std::string& payload, const json& device, const char* event) {
    const auto fields = read_fields(device);
    if (refuse_empty(fields)) {
        return false;
    }
    json body = json::object();
    body["timestamp"] = first_timestamp(device, fields);
    body["serial"] = fields.serial;
    body["product"] = common::json::get_string(device, "/info/product", "");
    body["event"] = event;
    topic = "events/" + fields.serial;
    payload = common::json::dump(body);
    return true;
}

// {"value": number}, or {"error": status name} for a value in error or without a number.
json channel_value(const json& device, const std::string& channel) {
    const auto reading = vault::read_channel(device, channel);
    switch (reading.type) {
        case vault::channel_reading::kind::error: return {{"error", reading.error}};
        case vault::channel_reading::kind::number: return {{"value", reading.magnitude}};
        case vault::channel_reading::kind::no_data: break;
    }
    return {{"error", protocol::get_status_name(static_cast<std::int32_t>(protocol::status_code::NoData))}};
}

}  // namespace

bool device_connected_message(std::string& topic, std::string& payload, const json& device) {
    return event_message(topic, payload, device, "device connected");
}

bool device_disconnected_message(std::string& topic, std::string& payload, const json& device) {
    return event_message(topic, payload, device, "device disconnected");
}

bool meta_message(std::string& topic, std::string& payload, const json& device) {
    const auto fields = read_fields(device);
    json body = json::object();
    for (const auto& channel : fields.channels) {
        body[channel] = {{"unit", common::json::get_string(device, value_pointer(channel, "unit"), "")}};
    }
    topic = "meta/" + fields.serial;
    payload = common::json::dump(body);
    return true;
}

bool values_message(std::string& topic, std::string& payload, const json& device) {
    const auto fields = read_fields(device);
    if (refuse_empty(fields)) {
        return false;
    }
    json body = json::object();
    // A channel named "timestamp" would take the payload's timestamp member: the timestamp wins.
    for (const auto& channel : fields.channels) {
        body[channel] = channel_value(device, channel);
    }
    body["timestamp"] = first_timestamp(device, fields);
    topic = "values/" + fields.serial;
    payload = common::json::dump(body);
    return true;
}

}  // namespace morvex::gateway::mqtt::utils
