#pragma once

// The messages that tell WebSocket clients about devices, built from a device's exhaustive
// documents, and checks that a message has the shape of its kind. The builders never fail:
// a missing or mistyped member reads as "" (or {} for the channels).

#include <chrono>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::ws::utils {

// {"event": "device connected", "exhaustive_devices", "exhaustive_product", "product", "serial",
//  "timestamp", "type": "add_event"}
nlohmann::json add_event(std::chrono::system_clock::time_point time, const nlohmann::json& exhaustive_device,
                         const nlohmann::json& exhaustive_product);
// {"event": "device disconnected", "product", "serial", "timestamp", "type": "remove_event"}
nlohmann::json remove_event(std::chrono::system_clock::time_point time, const nlohmann::json& exhaustive_device);
// {"exhaustive_devices": {"channels"}, "serial", "timestamp", "type": "update_value"}
nlohmann::json update_value(std::chrono::system_clock::time_point time, const nlohmann::json& exhaustive_device);

// Whether a message has the members and the type (and event) of its kind; warnings unless quiet.
bool add_event_is_valid(const nlohmann::json& message, bool quiet);
bool remove_event_is_valid(const nlohmann::json& message, bool quiet);
bool update_value_is_valid(const nlohmann::json& message, bool quiet);

}  // namespace morvex::gateway::ws::utils
