/*
 * Shapes the JSON replies for one request. An unreadable envelope gets only a message. A known
 * command's name and payload are echoed with success true, or with success false and a message.
 * The unknown-command reply has no success field.
 */
#include "morvex/gateway/ws/routes/v3_8_0/replies.hpp"

#include <nlohmann/json.hpp>

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {

using nlohmann::json;

json envelope_refusal(const std::string& message) { return {{"message", message}}; }

json unknown_command_reply(const std::string& name, const json& payload) {
    return {{"command", name}, {"message", "unknown command(" + name + ")"}, {"payload", payload}};
}

json refusal_reply(const std::string& message, const std::string& name, const json& payload) {
    return {{"command", name}, {"message", message}, {"payload", payload}, {"success", false}};
}

json success_reply(const std::string& name, const json& payload) {
    return {{"command", name}, {"payload", payload}, {"success", true}};
}

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
