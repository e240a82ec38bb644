#pragma once

// The fields of one client entry, as the checks and the reader of the clients file see them.
// Pointers are relative to the entry, so a name never has to be put into a pointer.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/mqtt/client_settings.hpp"

namespace morvex::gateway::mqtt::utils {

// The numeric fields of an entry, read whole: a fraction is dropped, and a number beyond 64
// bits reads as the largest value, so that every range rule refuses it.
struct entry_numbers {
    std::int64_t keep_alive = 0;
    std::int64_t port = 0;
    std::int64_t protocol_version = 0;
    std::int64_t min_delay = 0;
    std::int64_t max_delay = 0;
};

// Every field has its type ("reconnect" is an object); a missing field passes exactly when
// allow_missing. Logs nothing.
bool entry_fields_match(const nlohmann::json& entry, bool allow_missing);

// The numbers of the entry; a field missing or of another kind is taken from the defaults,
// or reads as 0 when there are none.
entry_numbers read_entry_numbers(const nlohmann::json& entry, const client_defaults* defaults);

// The number at the pointer read whole as above; the fallback when it is missing or no number.
std::int64_t read_integer(const nlohmann::json& entry, const std::string& pointer, std::int64_t fallback);

}  // namespace morvex::gateway::mqtt::utils
