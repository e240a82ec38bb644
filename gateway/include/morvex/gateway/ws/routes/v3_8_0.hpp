#pragma once

// The WebSocket route set of interface version 3.8.0: one path, "/3.8.0/ws/exhaustive". A new
// client first gets the server_info message; broadcasts pass unchanged; messages are device
// commands.

#include <memory>
#include <string>

#include "morvex/gateway/ws/commands/usb_device_manager.hpp"
#include "morvex/gateway/ws/commands/veskonet_device_manager.hpp"
#include "morvex/gateway/ws/route_handlers.hpp"

namespace morvex::gateway::sleep {
class manager;
}
namespace morvex::gateway::vault {
class manager;
}

namespace morvex::gateway::ws::routes {

class v3_8_0 {
public:
    static constexpr const char* version = "v3.8.0";
    static constexpr const char* path = "/3.8.0/ws/exhaustive";

    // Registers the path once; a second call warns and changes nothing.
    bool init(route_table& routes, std::shared_ptr<sleep::manager> sleep, std::shared_ptr<vault::manager> vault,
              std::shared_ptr<commands::usb_device_manager> usb,
              std::shared_ptr<commands::veskonet_device_manager> veskonet);
    // Forgets the managers, once nothing runs on the WebSocket executor any more.
    void detach();

private:
    bool on_open(const channel_ptr& channel);
    void on_receive(const channel_ptr& channel, const std::string& message);

    bool initialized = false;
    std::shared_ptr<sleep::manager> sleep_manager;
    std::shared_ptr<vault::manager> vault_manager;
    std::shared_ptr<commands::usb_device_manager> usb_manager;
    std::shared_ptr<commands::veskonet_device_manager> veskonet_manager;
};

}  // namespace morvex::gateway::ws::routes
