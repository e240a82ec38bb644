#pragma once

// The rules every client entry must keep once its numbers are read, in the order they are
// checked, each with the warning of the strict check and of the check with defaults ({} takes
// the client's name). The upper limits keep values from being cut short on their way to the
// broker connection.

#include <array>

#include "morvex/gateway/mqtt/client_settings.hpp"
#include "mqtt/entry_fields.hpp"

namespace morvex::gateway::mqtt::utils {

struct entry_rule {
    bool (*breaks)(const entry_numbers& n);
    const char* strict_text;
    const char* with_defaults_text;
};

inline constexpr std::array<entry_rule, 8> entry_rules{{
    {[](const entry_numbers& n) { return n.max_delay < n.min_delay; },
     "mqtt client '{}' reconnect max_delay must be >= min_delay",
     "mqtt client '{}' reconnect max_delay must be >= min_delay (after defaults applied)"},
    {[](const entry_numbers& n) { return n.min_delay < 0; }, "mqtt client '{}' reconnect min_delay must be >= 0",
     "mqtt client '{}' reconnect min_delay must be >= 0 (after defaults applied)"},
    {[](const entry_numbers& n) { return n.max_delay > max_reconnect_delay_ms; },
     "mqtt client '{}' reconnect max_delay must be <= 4294967295",
     "mqtt client '{}' reconnect max_delay must be <= 4294967295 (after defaults applied)"},
    {[](const entry_numbers& n) { return n.port < 1; }, "mqtt client '{}' port must be greather than zero",
     "mqtt client '{}' port must be greater than zero (after defaults applied)"},
    {[](const entry_numbers& n) { return n.port > max_port; }, "mqtt client '{}' port must be <= 65535",
     "mqtt client '{}' port must be <= 65535 (after defaults applied)"},
    {[](const entry_numbers& n) { return n.protocol_version < 3 || n.protocol_version > 5; },
     "mqtt client '{}' protocol_version must be 3, 4, or 5",
     "mqtt client '{}' protocol_version must be 3, 4, or 5 (after defaults applied)"},
    {[](const entry_numbers& n) { return n.keep_alive < 0; }, "mqtt client '{}' keep_alive must be >= 0",
     "mqtt client '{}' keep_alive must be >= 0 (after defaults applied)"},
    {[](const entry_numbers& n) { return n.keep_alive > max_keep_alive_seconds; },
     "mqtt client '{}' keep_alive must be <= 65535",
     "mqtt client '{}' keep_alive must be <= 65535 (after defaults applied)"},
}};

}  // namespace morvex::gateway::mqtt::utils
