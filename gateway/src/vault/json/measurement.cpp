#include "morvex/gateway/vault/json/measurement.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/protocol/definitions/quantity.hpp"
#include "vault/log_text.hpp"

namespace morvex::gateway::vault {
namespace {

using nlohmann::json;

// The "value" object of a channel, looked up by member name (so a key may hold "/" or "~");
// null when the device has none.
const json* channel_value(const json& device, const std::string& key) {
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

std::string string_member(const json* value, const char* name) {
    if (value == nullptr || !value->is_object()) {
        return {};
    }
    const auto member = value->find(name);
    return member != value->end() && member->is_string() ? member->get<std::string>() : std::string{};
}

json error_entry(std::string text) { return {{"error", std::move(text)}}; }

// {"error": text} for a value in error; {"magnitude", "unit"} for a number; the no-data error
// for a value without a number, which is no reading at all.
json channel_entry(const json* value) {
    if (value != nullptr && value->is_object()) {
        if (value->contains("error")) {
            return error_entry(string_member(value, "error"));
        }
        const auto magnitude = value->find("magnitude");
        if (magnitude != value->end() && magnitude->is_number()) {
            return {{"magnitude", magnitude->get<double>()}, {"unit", string_member(value, "unit")}};
        }
    }
    return error_entry(protocol::get_status_name(static_cast<std::int32_t>(protocol::status_code::NoData)));
}

}  // namespace

bool extract_measurement(const json& device, json& entry) {
    const auto serial = common::json::get_string(device, "/info/serial", "");
    if (serial.empty()) {
        MORVEX_LOG(warning, "unable to get serial from device");
        return false;
    }
    const auto keys = common::json::get_strings(device, "/channel_list", {});
    if (keys.empty()) {
        MORVEX_LOG(warning, "unable to get channel list from serial({})", log_text(serial));
        return false;
    }
    json values = json::object();
    for (const auto& key : keys) {
        values[key] = channel_entry(channel_value(device, key));
    }
    entry = json::object();
    entry["serial"] = serial;
    entry["timestamp"] = string_member(channel_value(device, keys.front()), "timestamp");
    entry["values"] = std::move(values);
    return true;
}

json get_measurements(const json& devices) {
    json entries = json::array();
    const auto take = [&entries](const std::string& key, const json& device) {
        json entry;
        if (extract_measurement(device, entry)) {
            entries.push_back(std::move(entry));
        } else {
            MORVEX_LOG(warning, "unable to extract the measurement from serial({})", log_text(key));
        }
    };
    if (devices.is_object()) {
        for (const auto& [key, device] : devices.items()) {
            take(key, device);
        }
    } else if (devices.is_array()) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            take(std::to_string(i), devices[i]);
        }
    }
    return entries;
}

bool get_measurement(const json& devices, const std::string& serial, json& entry) {
    if (!devices.is_object()) {
        return false;
    }
    const auto device = devices.find(serial);
    if (device == devices.end()) {
        return false;
    }
    return extract_measurement(*device, entry);
}

}  // namespace morvex::gateway::vault
