/*
 * Builds and validates the three device messages sent to clients. A connect event carries the full
 * device and product documents, a disconnect event carries none, and a value update carries only
 * the device's channels. Each builder stamps a UTC ISO 8601 timestamp and takes serial and product
 * from the device's /info. Each validator first checks the required members with is_matching, then
 * the fixed type and, for connect and disconnect, the event text, logging a mismatch unless quiet
 * is set.
 */
#include "morvex/gateway/ws/utils/event_messages.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/timing/time_text.hpp"

namespace morvex::gateway::ws::utils {
namespace {

using nlohmann::json;

// These texts are written by the builders and also required by the validators, so changing one
// changes what counts as valid.
constexpr const char* add_type = "add_event";
constexpr const char* remove_type = "remove_event";
constexpr const char* update_type = "update_value";
constexpr const char* connected_event = "device connected";
constexpr const char* disconnected_event = "device disconnected";

// A document without /info gives empty strings, which still pass the validators as strings.
std::string serial_of(const json& document) { return common::json::get_string(document, "/info/serial", ""); }
std::string product_of(const json& document) { return common::json::get_string(document, "/info/product", ""); }

}  // namespace

json add_event(std::chrono::system_clock::time_point time, const json& exhaustive_device,
               const json& exhaustive_product) {
    json message = json::object();
    message["event"] = connected_event;
    // The key is plural but holds a single device document.
    message["exhaustive_devices"] = exhaustive_device;
    message["exhaustive_product"] = exhaustive_product;
    message["product"] = product_of(exhaustive_device);
    message["serial"] = serial_of(exhaustive_device);
    message["timestamp"] = common::to_utc_iso8601(time);
    message["type"] = add_type;
    return message;
}

json remove_event(std::chrono::system_clock::time_point time, const json& exhaustive_device) {
    json message = json::object();
    message["event"] = disconnected_event;
    message["product"] = product_of(exhaustive_device);
    message["serial"] = serial_of(exhaustive_device);
    message["timestamp"] = common::to_utc_iso8601(time);
    message["type"] = remove_type;
    return message;
}

// The update carries no event or product text, and its validator asks for neither.
json update_value(std::chrono::system_clock::time_point time, const json& exhaustive_device) {
    json message = json::object();
    // One copy of the channels: a braced list would copy them once more.
    message["exhaustive_devices"]["channels"] =
        common::json::get_object(exhaustive_device, "/channels", json::object());
    message["serial"] = serial_of(exhaustive_device);
    message["timestamp"] = common::to_utc_iso8601(time);
    message["type"] = update_type;
    return message;
}

bool add_event_is_valid(const json& message, bool quiet) {
    // The required members are given by pointer. Type and event are compared afterwards so that a
    // mismatch can log the value actually found.
    if (!common::json::is_matching(message, {}, {"/serial", "/product", "/timestamp"}, {},
                                   {"/exhaustive_devices", "/exhaustive_product"}, {}, {}, false, quiet)) {
        return false;
    }
    const auto type = common::json::get_string(message, "/type", "");
    // For example, a disconnect message passed here fails at this point and logs "got
    // 'remove_event'".
    if (type != add_type) {
        if (!quiet) {
            MORVEX_LOG(warning, "add_event_is_valid: /type expected 'add_event', got '{}'", type);
        }
        return false;
    }
    const auto event = common::json::get_string(message, "/event", "");
    if (event != connected_event) {
        if (!quiet) {
            MORVEX_LOG(warning, "add_event_is_valid: /event expected 'device connected', got '{}'", event);
        }
        return false;
    }
    return true;
}

bool remove_event_is_valid(const json& message, bool quiet) {
    // A disconnect message needs only serial, product and timestamp; no document members are
    // required.
    if (!common::json::is_matching(message, {}, {"/serial", "/product", "/timestamp"}, {}, {}, {}, {}, false,
                                   quiet)) {
        return false;
    }
    const auto type = common::json::get_string(message, "/type", "");
    if (type != remove_type) {
        if (!quiet) {
            MORVEX_LOG(warning, "remove_event_is_valid: /type expected 'remove_event', got '{}'", type);
        }
        return false;
    }
    const auto event = common::json::get_string(message, "/event", "");
    if (event != disconnected_event) {
        if (!quiet) {
            MORVEX_LOG(warning, "remove_event_is_valid: /event expected 'device disconnected', got '{}'", event);
        }
        return false;
    }
    return true;
}

bool update_value_is_valid(const json& message, bool quiet) {
    // Both the wrapper and its channels object are required, matching what update_value always
    // writes.
    if (!common::json::is_matching(message, {}, {"/serial", "/timestamp"}, {},
                                   {"/exhaustive_devices", "/exhaustive_devices/channels"}, {}, {}, false, quiet)) {
        return false;
    }
    const auto type = common::json::get_string(message, "/type", "");
    if (type != update_type) {
        if (!quiet) {
            MORVEX_LOG(warning, "update_value_is_valid: /type expected 'update_value', got '{}'", type);
        }
        return false;
    }
    return true;
}

}  // namespace morvex::gateway::ws::utils
