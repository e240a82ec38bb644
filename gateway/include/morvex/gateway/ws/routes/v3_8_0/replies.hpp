#pragma once

// The replies to device commands.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {

// {"message"}: the envelope was refused.
nlohmann::json envelope_refusal(const std::string& message);
// {"command", "message": "unknown command(<name>)", "payload"}.
nlohmann::json unknown_command_reply(const std::string& name, const nlohmann::json& payload);
// {"command", "message", "payload", "success": false}.
nlohmann::json refusal_reply(const std::string& message, const std::string& name, const nlohmann::json& payload);
// {"command", "payload", "success": true}.
nlohmann::json success_reply(const std::string& name, const nlohmann::json& payload);

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
