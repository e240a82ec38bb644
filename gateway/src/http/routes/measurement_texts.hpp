#pragma once

// The compact measurements array of a devices store, put together from the text of each
// device's entry, kept until that device's document changes: with many devices that publish
// often, a request then serialises only the devices that changed since the one before. Under
// the store's mutex only the order of the devices and copies of the changed documents are
// taken; the entries are extracted, written and joined after it is released, so that the vault
// thread waits for none of that.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/manager.hpp"

namespace morvex::gateway::http::routes::detail {

class measurement_texts {
public:
    using text = std::shared_ptr<const std::string>;

    // What the array needs of the store: each device in store order, with its kept text, or a
    // copy of its document when that text is missing or older than the document.
    struct taken {
        struct device {
            std::string serial;
            std::uint64_t version = 0;
            text kept;
            std::optional<nlohmann::json> document;
        };
        std::vector<device> devices;
        // The store itself when it is not an object (no device entries to keep).
        std::optional<nlohmann::json> whole;
    };

    // Runs from a vault reader, the store's mutex held: quick, copies only what changed.
    taken take(const nlohmann::json& devices, const vault::manager::document_versions& versions) const;
    // The same bytes as the compact text of vault::get_measurements of the store taken, with the
    // same warnings for devices that give no entry; after the store's mutex is released.
    std::string array_of(taken from);

private:
    struct kept {
        std::uint64_t version = 0;
        text entry;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, kept> kept_;  // by serial
};

}  // namespace morvex::gateway::http::routes::detail
