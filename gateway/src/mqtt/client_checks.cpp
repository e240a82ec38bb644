/*
 * These checks serve `client::init`, which runs them all before it stores anything. Each one logs
 * a warning that names the client and refuses at its first failing rule. `checked_keep_alive` can
 * also change the value it returns, so `init` uses its result rather than the argument.
 */
#include "mqtt/client_checks.hpp"

#include "morvex/common/log/log.hpp"

namespace morvex::gateway::mqtt {
namespace {

// Both ends are inclusive: -1 ms fails, and exactly `client::max_reconnect_delay` passes.
bool delay_in_range(std::chrono::milliseconds delay) {
    return delay.count() >= 0 && delay <= client::max_reconnect_delay;
}

}  // namespace

// Checks run name, host, port, then lengths, so only the first problem is reported. The password
// text never appears in a log line.
bool client::check_parameters(const std::string& name, const std::string& host, std::uint32_t port,
                              const std::string& username, const std::string& password) {
    if (name.empty()) {
        MORVEX_LOG(warning, "name cannot be empty");
        return false;
    }
    if (host.empty()) {
        MORVEX_LOG(warning, "host cannot be empty");
        return false;
    }
    // A port beyond 16 bits would silently become another port.
    if (port == 0 || port > max_port) {
        MORVEX_LOG(warning, "invalid port: {}", port);
        return false;
    }
    if (host.size() > max_host_length) {
        MORVEX_LOG(warning, "client name({}) host({}) is too long with length({}): maximum length({})", name, host,
                   host.size(), max_host_length + 1);
        return false;
    }
    if (username.size() > max_username_length) {
        MORVEX_LOG(warning, "client name({}) username({}) is too long with length({}): maximum length({})", name,
                   username, username.size(), max_username_length + 1);
        return false;
    }
    if (password.size() > max_password_length) {
        MORVEX_LOG(warning, "client name({}) password(****) is too long with length({}): maximum length({})", name,
                   password.size(), max_password_length + 1);
        return false;
    }
    return true;
}

// Traced cases: -1 s gives empty, 0 s returns 0, 3 s returns `client::min_keep_alive`, and a value
// above `client::max_keep_alive` gives empty.
std::optional<std::chrono::seconds> checked_keep_alive(const std::string& name, std::chrono::seconds keep_alive) {
    if (keep_alive.count() < 0) {
        MORVEX_LOG(warning, "client name({}) keep-alive({}s) cannot be negative", name, keep_alive.count());
        return std::nullopt;
    }
    if (keep_alive > client::max_keep_alive) {
        MORVEX_LOG(warning, "client name({}) keep-alive({}s) is too long: maximum({}s)", name, keep_alive.count(),
                   client::max_keep_alive.count());
        return std::nullopt;
    }
    // 0 asks for no keep-alive at all, which the library accepts.
    if (keep_alive.count() > 0 && keep_alive < client::min_keep_alive) {
        MORVEX_LOG(info, "client name({}) keep-alive({}s) raised to {}s, the least the MQTT library accepts", name,
                   keep_alive.count(), client::min_keep_alive.count());
        return client::min_keep_alive;
    }
    return keep_alive;
}

// Each delay is checked on its own, so a `min_delay` above `max_delay` passes here.
bool check_reconnect_delays(const std::string& name, std::chrono::milliseconds min_delay,
                            std::chrono::milliseconds max_delay) {
    if (!delay_in_range(min_delay)) {
        MORVEX_LOG(warning, "client name({}) reconnect min_delay({}ms) is out of range: 0 to {}ms", name,
                   min_delay.count(), client::max_reconnect_delay.count());
        return false;
    }
    if (!delay_in_range(max_delay)) {
        MORVEX_LOG(warning, "client name({}) reconnect max_delay({}ms) is out of range: 0 to {}ms", name,
                   max_delay.count(), client::max_reconnect_delay.count());
        return false;
    }
    return true;
}

// There is no `default`, so a value outside the three enumerators, such as one cast from a
// configured number, leaves the switch and reaches the warning.
bool check_version(const std::string& name, mqtt::version version) {
    switch (version) {
    case mqtt::version::v3_1:
    case mqtt::version::v3_1_1:
    case mqtt::version::v5:
        return true;
    }
    MORVEX_LOG(warning, "client name({}) MQTT protocol version({}) is invalid, must be 3, 4 or 5", name,
               static_cast<unsigned>(version));
    return false;
}

}  // namespace morvex::gateway::mqtt
