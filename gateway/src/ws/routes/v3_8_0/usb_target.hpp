#pragma once

#include <string>

#include "morvex/gateway/ws/routes/v3_8_0/commands.hpp"

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {

// Whether a USB device manager takes the accepted command; without one the command is dropped
// with a debug line, as for a sensor that is not present.
bool has_usb_target(const managers& targets, const std::string& command_name, const std::string& serial);

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
