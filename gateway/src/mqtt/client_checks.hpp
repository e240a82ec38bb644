#pragma once

// The checks of a broker client's connection settings beyond its names and address.

#include <chrono>
#include <optional>
#include <string>

#include "morvex/gateway/mqtt/client.hpp"

namespace morvex::gateway::mqtt {

// The keep-alive to use: refused (empty, with a warning) when negative or beyond the 16 bits
// of the protocol; 0 to 4 s are raised to the library's least, 5 s, with a log line.
std::optional<std::chrono::seconds> checked_keep_alive(const std::string& name, std::chrono::seconds keep_alive);

// Refuses (with a warning) reconnect delays that are negative or do not fit 32 bits of ms.
bool check_reconnect_delays(const std::string& name, std::chrono::milliseconds min_delay,
                            std::chrono::milliseconds max_delay);

// Refuses (with a warning) a protocol level other than 3, 4 or 5.
bool check_version(const std::string& name, mqtt::version version);

}  // namespace morvex::gateway::mqtt
