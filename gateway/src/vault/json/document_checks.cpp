/*
 * Checks the shape of device and product JSON documents, logging a warning at the first mismatch
 * and returning false. A device must pass a fixed chain: object, model string, info fields, two
 * config booleans, a connections object, a transport rule handed in as a function pointer (usb/vcp
 * or lumivane), then every channel. The container checks apply the per-item check to each member
 * of "devices" or "products" and stop at the first failure. Products have a basic check on info,
 * interfaces and channels, and an exhaustive one that looks only at channels but requires five
 * boolean detail flags.
 */
#include "morvex/gateway/vault/json/document_checks.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"
#include "vault/log_text.hpp"

namespace morvex::gateway::vault {
namespace {

using nlohmann::json;
using common::json::pointers;

// Every listed member of its kind, quietly; missing members fail.
bool matches(const json& document, const pointers& booleans, const pointers& strings, const pointers& numbers,
             const pointers& objects) {
    return common::json::is_matching(document, booleans, strings, numbers, objects, {}, {}, false, true);
}

// A connection counts when it exists and is not null.
bool has_connection(const json& device, const char* name) {
    const auto connections = device.find("connections");
    if (connections == device.end() || !connections->is_object()) {
        return false;
    }
    const auto connection = connections->find(name);
    // A member set to null counts as absent, so {"usb": null, "vcp": {...}} is treated as a
    // vcp-only device.
    return connection != connections->end() && !connection->is_null();
}

// Each transport that is present must carry its own fields, and at least one must be present. A
// valid vcp block does not excuse a usb block that is missing its bus number.
bool usb_connections_valid(const json& device) {
    const bool usb = has_connection(device, "usb");
    const bool vcp = has_connection(device, "vcp");
    if (usb && !matches(device, {}, {"/connections/usb/product_id", "/connections/usb/vendor_id"},
                        {"/connections/usb/address", "/connections/usb/bus"}, {})) {
        MORVEX_LOG(warning, "js({}) usb connection is not matching the Json format", log_document(device));
        return false;
    }
    if (vcp && !matches(device, {}, {"/connections/vcp/port"}, {}, {})) {
        MORVEX_LOG(warning, "js({}) vcp connection is not matching the Json format", log_document(device));
        return false;
    }
    // Reached only after every present connection matched, so this fails only a device whose usb
    // and vcp are both absent or null.
    if (!usb && !vcp) {
        MORVEX_LOG(warning, "js({}) has no connections found", log_document(device));
        return false;
    }
    return true;
}

bool lumivane_connection_valid(const json& device) {
    // Unlike usb and vcp, the lumivane connection is mandatory and has no alternative.
    if (!has_connection(device, "lumivane")) {
        MORVEX_LOG(warning, "js({}) has no lumivane connection", log_document(device));
        return false;
    }
    if (!matches(device, {}, {"/connections/lumivane/host"},
                 {"/connections/lumivane/port", "/connections/lumivane/device_port"}, {})) {
        MORVEX_LOG(warning, "js({}) lumivane connection is not matching the Json format", log_document(device));
        return false;
    }
    return true;
}

bool channel_valid(const json& channel) {
    // The value needs a string unit and timestamp, and the channel a numeric period_ms. Magnitude
    // is checked separately because null is allowed there.
    if (!matches(channel, {}, {"/value/unit", "/value/timestamp"}, {"/period_ms"}, {})) {
        return false;
    }
    // Dereferencing value without an end check relies on the match above, which passes only when
    // /value/unit exists, so value is present.
    const auto value = channel.find("value");
    const auto magnitude = value->find("magnitude");
    return magnitude != value->end() && (magnitude->is_null() || magnitude->is_number());
}

using connection_rules = bool (*)(const json&);

bool device_valid(const json& device, connection_rules connections) {
    // The checks run in this order and stop at the first failure, so only the first problem in a
    // document is logged.
    if (!device.is_object()) {
        MORVEX_LOG(warning, "js({}) is not an object", log_document(device));
        return false;
    }
    if (!matches(device, {}, {"/model"}, {}, {})) {
        MORVEX_LOG(warning, "js({}) is not matching the device Json header", log_document(device));
        return false;
    }
    if (!matches(device, {}, {"/info/vendor", "/info/product", "/info/serial"},
                 {"/info/firmware_version_major", "/info/firmware_version_minor"}, {})) {
        MORVEX_LOG(warning, "js({}) is not matching the device Json info", log_document(device));
        return false;
    }
    // Both protocol flags must be booleans, whichever connection the device actually uses.
    if (!matches(device, {"/config/protocol/usb", "/config/protocol/vcp"}, {}, {}, {})) {
        MORVEX_LOG(warning, "js({}) is not matching the device Json config", log_document(device));
        return false;
    }
    if (!matches(device, {}, {}, {}, {"/connections"})) {
        MORVEX_LOG(warning, "js({}) connections is not an object", log_document(device));
        return false;
    }
    // The transport rule logs its own warning, so nothing is logged here.
    if (!connections(device)) {
        return false;
    }
    const auto channels = device.find("channels");
    // An empty channels object fails as well, so a valid device has at least one channel.
    if (channels == device.end() || !channels->is_object() || channels->empty()) {
        MORVEX_LOG(warning, "js({}) has no channels found", log_document(device));
        return false;
    }
    for (const auto& [key, channel] : channels->items()) {
        if (!channel_valid(channel)) {
            MORVEX_LOG(warning, "channel({}) from device({}) is not matching channel Json format",
                       log_document(channel), log_document(device));
            return false;
        }
    }
    return true;
}

// An absent member passes and leaves present alone. A present member sets present even when it is
// not a string; in that case false is returned.
bool interface_member_valid(const json& interfaces, const char* name, bool& present) {
    const auto member = interfaces.find(name);
    if (member == interfaces.end()) {
        return true;
    }
    present = true;
    return member->is_string();
}

// The container's member ("devices" or "products") when both are objects; null otherwise, logged.
const json* walk_member(const json& container, const char* name) {
    if (!container.is_object()) {
        MORVEX_LOG(warning, "js({}) is not an object", log_document(container));
        return nullptr;
    }
    const auto member = container.find(name);
    if (member == container.end() || !member->is_object()) {
        // Any name other than "devices" is logged as /products.
        if (std::string(name) == "devices") {
            MORVEX_LOG(warning, "js({}) /devices is not an object", log_document(container));
        } else {
            MORVEX_LOG(warning, "js({}) /products is not an object", log_document(container));
        }
        return nullptr;
    }
    // The pointer refers into container and stays valid only while container is neither changed
    // nor destroyed.
    return &*member;
}

// An empty devices object passes, since the loop finds nothing to reject.
bool devices_walk(const json& container, bool (*check)(const json&)) {
    const auto* devices = walk_member(container, "devices");
    if (devices == nullptr) {
        return false;
    }
    for (const auto& [key, device] : devices->items()) {
        if (!check(device)) {
            MORVEX_LOG(warning, "device({}) with key({}) is not valid", log_document(device), log_text(key));
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_usb_device_valid(const json& device) { return device_valid(device, usb_connections_valid); }

bool is_lumivane_device_valid(const json& device) { return device_valid(device, lumivane_connection_valid); }

// Unlike the device checks, this product check logs nothing; the container walk logs the failing
// product.
bool is_product_valid(const json& product) {
    if (!product.is_object() || !matches(product, {}, {"/info/name", "/info/vendor", "/info/sku"}, {}, {})) {
        return false;
    }
    // product["info"] reads an existing member here, since the match above required /info/name.
    const auto interfaces = product["info"].find("interfaces");
    if (interfaces == product["info"].end() || !interfaces->is_object()) {
        return false;
    }
    bool present = false;
    // present is shared by both calls. {"usb": "veskousb"} passes; {} and {"other": "x"} fail
    // because present stays false; {"vcp": 5} fails on its type.
    if (!interface_member_valid(*interfaces, "usb", present) || !interface_member_valid(*interfaces, "vcp", present) ||
        !present) {
        return false;
    }
    const auto channels = product.find("channels");
    if (channels == product.end() || !channels->is_object()) {
        return false;
    }
    for (const auto& [key, channel] : channels->items()) {
        // An empty channels object passes. Each channel needs a boolean details/virtual and the
        // four strings, which is the shape definitions::channel_entry writes.
        if (!matches(channel, {"/details/virtual"}, {"/label", "/description", "/type", "/unit"}, {}, {})) {
            return false;
        }
    }
    return true;
}

bool is_usb_devices_valid(const json& container) { return devices_walk(container, is_usb_device_valid); }

bool is_lumivane_devices_valid(const json& container) { return devices_walk(container, is_lumivane_device_valid); }

// Same walk as devices_walk, but over "products" and with is_product_valid.
bool is_products_valid(const json& container) {
    const auto* products = walk_member(container, "products");
    if (products == nullptr) {
        return false;
    }
    for (const auto& [key, product] : products->items()) {
        if (!is_product_valid(product)) {
            MORVEX_LOG(warning, "product({}) with key({}) is not valid", log_document(product), log_text(key));
            return false;
        }
    }
    return true;
}

bool is_exhaustive_products_valid(const json& container) {
    const auto* products = walk_member(container, "products");
    if (products == nullptr) {
        return false;
    }
    for (const auto& [key, product] : products->items()) {
        // find is called only on objects; for any other value the is_object test below fails
        // before the iterator is used.
        const auto channels = product.is_object() ? product.find("channels") : product.end();
        if (!product.is_object() || channels == product.end() || !channels->is_object()) {
            MORVEX_LOG(warning, "product({}) with key({}) has no channels object", log_document(product),
                       log_text(key));
            return false;
        }
        for (const auto& [channel_key, channel] : channels->items()) {
            // definitions::channel_entry writes only details/virtual, so documents built from the
            // definition tables pass is_product_valid but fail this check.
            if (!matches(channel,
                         {"/details/virtual", "/details/internal", "/details/private", "/details/removable",
                          "/details/has_user_calibration"},
                         {"/label", "/description", "/type", "/unit"}, {}, {})) {
                MORVEX_LOG(warning,
                           "channel({}) with key({}) in product({}) is not valid exhaustive product channel format",
                           log_document(channel), log_text(channel_key), log_text(key));
                return false;
            }
        }
    }
    return true;
}

}  // namespace morvex::gateway::vault
