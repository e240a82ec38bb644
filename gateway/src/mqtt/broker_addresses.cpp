/*
 * Resolves a broker host to its distinct numeric IPv4 and IPv6 addresses, in the order getaddrinfo
 * returns them. It also formats one of those addresses with a port.
 */
#include "mqtt/broker_addresses.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace morvex::gateway::mqtt {

broker_addresses resolve_broker(const std::string& host) {
    broker_addresses result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) {
        // On failure the resolver's message becomes the error and numeric stays empty.
        result.error = gai_strerror(rc);
        return result;
    }
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
        if (each->ai_family != AF_INET && each->ai_family != AF_INET6) {
            continue;
        }
        char text[NI_MAXHOST] = {};
        if (getnameinfo(each->ai_addr, each->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
            continue;
        }
        // A host can yield the same address several times, once per matching protocol, and only
        // the first is kept.
        if (std::find(result.numeric.begin(), result.numeric.end(), text) == result.numeric.end()) {
            result.numeric.emplace_back(text);
        }
    }
    freeaddrinfo(found);
    if (result.numeric.empty()) {
        result.error = "no IPv4 or IPv6 address";
    }
    return result;
}

std::string address_and_port(const std::string& numeric, unsigned port) {
    // Any colon means IPv6, which is bracketed so the port stays separate: "::1" and 1883 give
    // "[::1]:1883".
    const bool v6 = numeric.find(':') != std::string::npos;
    return (v6 ? "[" + numeric + "]" : numeric) + ":" + std::to_string(port);
}

}  // namespace morvex::gateway::mqtt
