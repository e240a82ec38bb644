#pragma once

// The compact measurements array of a devices store, put together from the text of each
// device's entry, kept until that device's document changes: with many devices that publish
// often, a request then serialises only the devices that changed since the one before.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/vault/manager.hpp"

namespace morvex::gateway::http::routes::detail {

class measurement_texts {
public:
    // The same bytes as the compact text of vault::get_measurements(devices), with the same
    // warnings for devices that give no entry. Runs from a vault reader, the store's mutex held.
    std::string array_of(const nlohmann::json& devices, const vault::manager::document_versions& versions);

private:
    struct kept {
        std::uint64_t version = 0;
        std::string text;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, kept> kept_;  // by serial
};

}  // namespace morvex::gateway::http::routes::detail
