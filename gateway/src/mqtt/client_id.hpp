#pragma once

#include <string>

namespace morvex::gateway::mqtt {

// A fresh MQTT client identifier: 20 random letters and digits (within every protocol level's
// limit of 23).
std::string make_client_id();

}  // namespace morvex::gateway::mqtt
