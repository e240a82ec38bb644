#pragma once

// The device commands of the 3.8.0 route: each message of a client is one command envelope
// {"command": name, "payload": {...}}. A refusal is answered at once to that client alone; an
// accepted USB command is handed on without an answer; add_veskonet_client is answered when the
// veskonet device manager reports whether it took the hub.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/ws/commands/usb_device_manager.hpp"
#include "morvex/gateway/ws/commands/veskonet_device_manager.hpp"
#include "morvex/gateway/ws/route_handlers.hpp"

namespace morvex::gateway::sleep {
class manager;
}
namespace morvex::gateway::vault {
class manager;
}

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {

// What the commands reach; usb and veskonet may be empty (no such manager in this service).
struct managers {
    std::shared_ptr<sleep::manager> sleep;
    std::shared_ptr<vault::manager> vault;
    std::shared_ptr<commands::usb_device_manager> usb;
    std::shared_ptr<commands::veskonet_device_manager> veskonet;
};

// One command as a client sent it.
struct command {
    const channel_ptr& channel;
    const std::string& name;
    const nlohmann::json& payload;
};

// A command handler: the refusal text, or nothing when the command was handed on.
using handler = std::optional<std::string> (*)(const command& request, const managers& targets);

std::optional<std::string> set_kvn_asc(const command& request, const managers& targets);
std::optional<std::string> set_kvn_frc(const command& request, const managers& targets);
std::optional<std::string> set_kvn_kz(const command& request, const managers& targets);
std::optional<std::string> set_user_calibration(const command& request, const managers& targets);
std::optional<std::string> clear_all_user_calibration(const command& request, const managers& targets);
std::optional<std::string> add_veskonet_client(const command& request, const managers& targets);

// The handler of a command name (compared exactly); none for an unknown name.
handler find_handler(const std::string& name);

// Runs one message of a client as a command, replying to the channel as the command says.
void on_receive(const channel_ptr& channel, const std::string& message, const managers& targets);

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
