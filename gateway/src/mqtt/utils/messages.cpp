/*
 * Turns one device document into the MQTT topic and payload of a connection, disconnection,
 * metadata or values message. read_fields looks up the serial and the channel list once, and each
 * builder reads only what it needs from them. Connection, disconnection and values messages return
 * false when the channel list is missing or empty; the metadata message always succeeds. Every
 * timestamp comes from the first channel.
 */
#include "morvex/gateway/mqtt/utils/messages.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/json.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/vault/json/channel_value.hpp"
#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::gateway::mqtt::utils {
namespace {

using nlohmann::json;

// The members of one device document that the messages read, found by member name: these run
// for every update of every device while a broker client listens.
struct device_fields {
    // Left empty when info/serial is missing or not a string, so the topic then ends in a slash.
    std::string serial;
    // "/channel_list" when it is an array of strings; empty otherwise.
    const json::array_t* channel_list = nullptr;
    // True both for a missing or malformed list and for an empty array.
    bool empty() const { return channel_list == nullptr || channel_list->empty(); }
};

const json* member_of(const json& document, const char* name) {
    // A non-object yields null, so callers can chain lookups without checking each type first.
    if (!document.is_object()) {
        return nullptr;
    }
    const auto found = document.find(name);
    return found == document.end() ? nullptr : &*found;
}

device_fields read_fields(const json& device) {
    device_fields out;
    const json* info = member_of(device, "info");
    const json* serial = info != nullptr ? member_of(*info, "serial") : nullptr;
    if (serial != nullptr && serial->is_string()) {
        out.serial = serial->get_ref<const std::string&>();
    }
    const json* list = member_of(device, "channel_list");
    if (list != nullptr && list->is_array() &&
        std::all_of(list->begin(), list->end(), [](const json& name) { return name.is_string(); })) {
        // Points into the device document, so it is valid only while that document lives.
        out.channel_list = &list->get_ref<const json::array_t&>();
    }
    return out;
}

const std::string& name_of(const json& channel) { return channel.get_ref<const std::string&>(); }

std::string first_timestamp(const json& device, const device_fields& fields) {
    // Requires a non-empty channel list; callers check with refuse_empty first.
    return vault::value_text(vault::channel_value(device, name_of(fields.channel_list->front())), "timestamp");
}

bool refuse_empty(const device_fields& fields) {
    if (fields.empty()) {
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
    // For info {"serial":"S1","product":"P"} and channels ["t"], the topic is "events/S1" and the
    // payload holds t's timestamp, "S1", "P" and the event text; a missing product gives "".
    body["product"] = common::json::get_string(device, "/info/product", "");
    body["event"] = event;
    topic = "events/" + fields.serial;
    payload = common::json::dump(body);
    return true;
}

// {"value": number}, or {"error": status name} for a value in error or without a number.
json reading_of(const json& device, const std::string& channel) {
    const auto reading = vault::read_channel(device, channel);
    // The switch covers all three kinds; no_data falls through to the NoData status name.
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
    // An empty or malformed list yields the payload {}, still with a true result.
    if (!fields.empty()) {
        for (const auto& channel : *fields.channel_list) {
            body[name_of(channel)] = {
                {"unit", vault::value_text(vault::channel_value(device, name_of(channel)), "unit")}};
        }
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
    for (const auto& channel : *fields.channel_list) {
        // Each channel maps to {"value": number} or {"error": status name}.
        body[name_of(channel)] = reading_of(device, name_of(channel));
    }
    body["timestamp"] = first_timestamp(device, fields);
    // Like every other topic, it ends with the serial, which may be empty.
    topic = "values/" + fields.serial;
    payload = common::json::dump(body);
    return true;
}

}  // namespace morvex::gateway::mqtt::utils
