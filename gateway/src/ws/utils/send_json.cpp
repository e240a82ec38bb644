/*
 * Serializes a message with the common dump helper, sends it on the channel, and returns whatever
 * the channel's send reports.
 */
#include "morvex/gateway/ws/utils/send_json.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"

namespace morvex::gateway::ws::utils {

bool send_json(websocket_channel& channel, const nlohmann::json& message) {
    return channel.send(common::json::dump(message));
}

}  // namespace morvex::gateway::ws::utils
