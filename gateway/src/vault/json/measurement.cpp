/*
 * Turns device documents into measurement entries {serial, timestamp, values}, with one value per
 * key in the device's channel_list. Each value comes from read_channel and becomes either an error
 * object or a magnitude with its unit. get_measurements gathers entries from an object or array of
 * devices, skipping with a warning any device that lacks a serial or a channel list.
 * get_measurement does the same for one device found by its key.
 */
#include "morvex/gateway/vault/json/measurement.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/vault/json/channel_value.hpp"
#include "morvex/protocol/definitions/quantity.hpp"
#include "vault/log_text.hpp"

namespace morvex::gateway::vault {
namespace {

using nlohmann::json;

std::string string_member(const json* value, const char* name) { return value_text(value, name); }

json error_entry(std::string text) { return {{"error", std::move(text)}}; }

// {"error": text} for a value in error; {"magnitude", "unit"} for a number; the no-data error
// for a value without a number, which is no reading at all.
json channel_entry(const json& device, const std::string& key) {
    const auto reading = read_channel(device, key);
    switch (reading.type) {
        case channel_reading::kind::error: return error_entry(reading.error);
        case channel_reading::kind::number:
            return {{"magnitude", reading.magnitude}, {"unit", string_member(channel_value(device, key), "unit")}};
        case channel_reading::kind::no_data: break;
    }
    // The no_data case, and any kind the switch does not list, ends here with the NoData status
    // name as the error text.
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
    // Rejecting an empty list also keeps keys.front() below in range.
    if (keys.empty()) {
        MORVEX_LOG(warning, "unable to get channel list from serial({})", log_text(serial));
        return false;
    }
    json values = json::object();
    for (const auto& key : keys) {
        values[key] = channel_entry(device, key);
    }
    // entry is written only after both checks pass, so a failed call leaves it as it was.
    entry = json::object();
    entry["serial"] = serial;
    // The timestamp comes from the first listed channel alone.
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
    // Any other value, such as null or a string, yields an empty array.
    if (devices.is_object()) {
        for (const auto& [key, device] : devices.items()) {
            take(key, device);
        }
    } else if (devices.is_array()) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            // Array positions stand in for keys in the log, so the third device is logged as
            // serial(2).
            take(std::to_string(i), devices[i]);
        }
    }
    return entries;
}

bool get_measurement(const json& devices, const std::string& serial, json& entry) {
    if (!devices.is_object()) {
        return false;
    }
    // The lookup is by object key, not by the /info/serial value inside the device.
    const auto device = devices.find(serial);
    if (device == devices.end()) {
        return false;
    }
    return extract_measurement(*device, entry);
}

}  // namespace morvex::gateway::vault
