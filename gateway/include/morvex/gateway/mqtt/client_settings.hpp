#pragma once

// The settings of one broker client as the clients file and the add requests carry them, and
// the defaults that fill whatever an entry leaves out.

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::mqtt {

// The largest values that reach the broker connection unchanged: the keep-alive travels in 16
// bits, the reconnect delays in 32 bits, the port in 16 bits.
inline constexpr std::int64_t max_keep_alive_seconds = 65535;
inline constexpr std::int64_t max_reconnect_delay_ms = 4294967295;
inline constexpr std::int64_t max_port = 65535;
// The shortest keep-alive the MQTT library accepts; 1 to 4 s are raised to it.
inline constexpr std::int64_t min_keep_alive_seconds = 5;
// A client name is the first topic level: at most this many bytes.
inline constexpr std::size_t max_client_name_bytes = 64;

// What every client entry falls back to, from "/service/mqtt/clients/defaults".
struct client_defaults {
    bool clean_session = true;
    std::string host = "localhost";
    std::chrono::seconds keep_alive{60};
    int port = 1883;
    int protocol_version = 4;
    bool ssl = false;
    bool reconnect_enable = true;
    std::chrono::milliseconds reconnect_min_delay{1000};
    std::chrono::milliseconds reconnect_max_delay{60000};
    std::string username;
    std::string password;
};

// One client entry with every field filled.
struct client_settings {
    std::string name;
    bool clean_session = true;
    std::string host;
    std::chrono::seconds keep_alive{60};
    int port = 1883;
    int protocol_version = 4;
    bool ssl = false;
    bool reconnect_enable = true;
    std::chrono::milliseconds reconnect_min_delay{1000};
    std::chrono::milliseconds reconnect_max_delay{60000};
    std::string username;
    std::string password;
};

// The entry as the clients file holds it: "clean_session", "host", "keep_alive", "name",
// "password", "port", "protocol_version", "reconnect" {"enable", "max_delay", "min_delay"},
// "ssl", "username".
nlohmann::json to_json(const client_settings& settings);

}  // namespace morvex::gateway::mqtt
