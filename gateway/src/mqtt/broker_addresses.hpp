#pragma once

// The addresses a broker's host resolves to, in the order the system prefers them.

#include <string>
#include <vector>

namespace morvex::gateway::mqtt {

struct broker_addresses {
    std::vector<std::string> numeric;  // "::1", "127.0.0.1", in order
    std::string error;                 // why there are none, in words
};

// Looks the host up for a TCP connection (a host that is an address gives itself).
broker_addresses resolve_broker(const std::string& host);

// "[::1]:1883" or "127.0.0.1:1883".
std::string address_and_port(const std::string& numeric, unsigned port);

}  // namespace morvex::gateway::mqtt
