/*
 * Turns one client's settings into the JSON entry the clients file holds, with the reconnect
 * fields nested in their own object and each duration written as its bare count, the form
 * entry_settings in clients_file.cpp reads back.
 */
#include "morvex/gateway/mqtt/client_settings.hpp"

#include <nlohmann/json.hpp>

namespace morvex::gateway::mqtt {

nlohmann::json to_json(const client_settings& settings) {
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = settings.name;
    entry["host"] = settings.host;
    // Written as unsigned numbers, so read_integer reads them back through its unsigned branch.
    entry["port"] = static_cast<unsigned>(settings.port);
    entry["ssl"] = settings.ssl;
    entry["username"] = settings.username;
    entry["password"] = settings.password;
    entry["protocol_version"] = static_cast<unsigned>(settings.protocol_version);
    entry["clean_session"] = settings.clean_session;
    // Seconds here and milliseconds for the reconnect delays, the units entry_settings wraps the
    // counts in again.
    entry["keep_alive"] = settings.keep_alive.count();
    entry["reconnect"] = {{"enable", settings.reconnect_enable},
                          {"min_delay", settings.reconnect_min_delay.count()},
                          {"max_delay", settings.reconnect_max_delay.count()}};
    return entry;
}

}  // namespace morvex::gateway::mqtt
