// Arbitrary bytes as the veskonet clients file: read as the manager reads it at start, then
// extended as it is when a hub is accepted: the added address reads back, and every entry that
// read before still reads as it did.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/device/veskonet/clients_file.hpp"

namespace {

namespace veskonet = morvex::device::veskonet;

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool same(const veskonet::persisted_client& a, const veskonet::persisted_client& b) {
    return a.member == b.member && a.host == b.host && a.port == b.port;
}

bool holds(const std::vector<veskonet::persisted_client>& entries, const veskonet::persisted_client& wanted) {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return same(entry, wanted); });
}

bool names_address(const std::vector<veskonet::persisted_client>& entries, const veskonet::persisted_client& wanted) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& entry) { return entry.host == wanted.host && entry.port == wanted.port; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nlohmann::json document;
    if (!morvex::common::json::parse(std::string(reinterpret_cast<const char*>(data), size), document, true)) {
        return 0;
    }
    const auto before = veskonet::read_clients_document(document, "fuzz");
    if (before) {
        for (const auto& entry : *before) {
            require(entry.port != 0 && !entry.host.empty());
        }
    }
    const veskonet::persisted_client hub{"", "10.0.0.1", 10395};
    const std::string member = "10.0.0.1:10395";
    // The entry of the hub's own name that the file may hold already, as it was.
    const nlohmann::json::json_pointer clients_pointer("/veskonet/clients");
    const nlohmann::json* clients =
        document.is_object() && document.contains(clients_pointer) ? &document.at(clients_pointer) : nullptr;
    const bool had_member = clients != nullptr && clients->is_object() && clients->contains(member);
    const nlohmann::json unchanged = document;
    bool added = false;
    if (!veskonet::add_clients_to_document(document, {hub}, added)) {
        // Refused: the document stays as it was.
        require(document == unchanged && !added);
        return 0;
    }
    const auto after = veskonet::read_clients_document(document, "fuzz");
    require(after.has_value());
    // Nothing that was read before is lost.
    if (before) {
        for (const auto& entry : *before) {
            require(holds(*after, entry));
        }
    }
    if (added) {
        // The address is now named by the entry of its own name.
        require(holds(*after, {member, hub.host, hub.port}));
    } else {
        // Either some entry named it already, or an entry of its name that dials elsewhere is the
        // user's and stays as it was written.
        require((before && names_address(*before, hub)) || had_member);
        require(document == unchanged);
    }
    return 0;
}
