#pragma once

// Measurement entries: the latest value of every channel of one device, as the HTTP
// measurement routes serve them:
// {"serial", "timestamp" (the first listed channel's), "values": {key: {"magnitude", "unit"}}},
// where a channel in error, or whose value has no number, reads {"error": status name}.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::vault {

// The entries of a store copy (devices keyed by serial), in serial order; devices without a
// serial or a channel list are logged and left out.
nlohmann::json get_measurements(const nlohmann::json& devices);
// The entry of the device stored under exactly that serial; false, entry untouched, when there
// is none or it yields no entry.
bool get_measurement(const nlohmann::json& devices, const std::string& serial, nlohmann::json& entry);
// The entry of one device document; false, entry untouched, without a non-empty "/info/serial"
// or a non-empty "/channel_list" of strings.
bool extract_measurement(const nlohmann::json& device, nlohmann::json& entry);

}  // namespace morvex::gateway::vault
