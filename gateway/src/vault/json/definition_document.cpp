/*
 * Builds the JSON parts of a product definition document from table rows. definition_document
 * joins a ready channel set and catalogue number with an info block and a model string, and keeps
 * no state between calls.
 */
#include "vault/json/definition_document.hpp"

#include "morvex/protocol/api_v1/channels.hpp"
#include "morvex/protocol/utils/model_rules.hpp"

namespace morvex::gateway::vault::definitions {
namespace {

constexpr const char* vendor = "Morvex technologies inc.";

nlohmann::json interfaces_of(const std::string& name) {
    // Every product lists the usb interface; vcp is added only when protocol::is_vcp_model accepts
    // the name.
    nlohmann::json interfaces = {{"usb", "veskousb"}};
    if (protocol::is_vcp_model(name)) {
        interfaces["vcp"] = "veskovcp";
    }
    return interfaces;
}

}  // namespace

nlohmann::json channel_entry(const std::string& key, const std::string& description, const std::string& type,
                             const std::string& unit, bool is_virtual) {
    return {
        {"description", description},
        {"details", {{"virtual", is_virtual}}},
        {"label", key},
        {"type", type},
        {"unit", unit},
    };
}

nlohmann::json channel_set(std::span<const channel_row> rows) {
    nlohmann::json channels = nlohmann::json::object();
    for (const auto& row : rows) {
        // Rows that share a key overwrite one another, and the last one wins. With
        // nlohmann::json's default std::map objects, the keys come out sorted whatever the row
        // order.
        channels[row.key] = channel_entry(row.key, row.description, row.type, row.unit, row.is_virtual);
    }
    return channels;
}

std::string catalogue_number(const std::string& name, const std::string& twin) {
    std::string sku;
    // sku starts empty and is returned as find_sku leaves it.
    protocol::api_v1::find_sku(twin.empty() ? name : twin, sku);
    return sku;
}

nlohmann::json definition_document(const std::string& name, const std::string& sku, nlohmann::json channels) {
    nlohmann::json document = nlohmann::json::object();
    document["channels"] = std::move(channels);
    document["info"] = {
        {"interfaces", interfaces_of(name)},
        {"name", name},
        {"sku", sku},
        {"vendor", vendor},
    };
    // For example, "USB-ZOR40" gives the model "USB-ZOR40/v1".
    document["model"] = name + "/v1";
    return document;
}

}  // namespace morvex::gateway::vault::definitions
