// set_user_calibration: new user calibration points for one channel of a USB sensor.

#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/checks.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/commands.hpp"
#include "morvex/protocol/definitions/point.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "ws/routes/v3_8_0/usb_target.hpp"

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {
namespace {

using nlohmann::json;

// Used here only to build the refusal text. The point count itself is judged by
// is_valid_points_json.
constexpr int max_points = 3;

// The member of an object by key, or null; serials, models and channel names are keys, never
// parts of a pointer.
const json& member(const json& object, const std::string& key) {
    // One shared null is returned for every miss, so lookups can be chained. For example,
    // member(member(d, "channels"), c) stays null when either level is missing.
    static const json none;
    if (!object.is_object()) {
        return none;
    }
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// Parses with an unknown category, so a unit name is not tied to any channel here. The category
// match is checked separately by the caller.
protocol::unit unit_of_name(const std::string& name) {
    return protocol::parse_unit(protocol::unit_category::unknown, name);
}

}  // namespace

// Checks run in this order: serial, known device, channel string, points array and its validity,
// channel on the device, product support, presence and validity of unit, and unit category. The
// first failure is returned and the manager is not called.
std::optional<std::string> set_user_calibration(const command& request, const managers& targets) {
    const json& payload = request.payload;
    if (targets.sleep) {
        targets.sleep->stay_awake();
    }
    std::string serial;
    if (auto refusal = read_serial(payload, serial)) {
        return refusal;
    }
    // Held as a local value so that the reference returned by member stays valid for the whole
    // function.
    const json devices = targets.vault ? targets.vault->exhaustive_usb_devices() : json::object();
    const json& device = member(devices, serial);
    if (device.is_null()) {
        return "unable to find serial(" + serial + ")";
    }
    if (!common::json::is_string(payload, {"/channel"}, false)) {
        return "missing or invalid 'channel' field";
    }
    const std::string channel = payload.at("channel").get<std::string>();
    if (!common::json::is_array(payload, {"/points"}, false)) {
        return "missing or invalid 'points' field";
    }
    const json& points = payload.at("points");
    if (!protocol::is_valid_points_json(points)) {
        return "'points' must contain between 1 and " + std::to_string(max_points) + " valid entries";
    }
    if (member(member(device, "channels"), channel).is_null()) {
        return "channel(" + channel + ") not found for serial(" + serial + ")";
    }
    // Products are keyed by the device's model. A device without /model looks up the empty name
    // and finds no product channel.
    const json products = targets.vault ? targets.vault->exhaustive_usb_products() : json::object();
    const std::string model = common::json::get_string(device, "/model", "");
    const json& product_channel = member(member(member(products, model), "channels"), channel);
    // A missing product channel or flag counts as false, so the request is refused.
    if (!common::json::get_boolean(product_channel, "/details/has_user_calibration", false)) {
        return "channel(" + channel + ") does not support user calibration";
    }
    // Presence is checked apart from type. A unit that is present but not a string is read as an
    // empty name through get_string's default and is then judged by parse_unit.
    if (!payload.contains("unit")) {
        return "missing 'unit' field";
    }
    const std::string unit_name = common::json::get_string(payload, "/unit", "");
    const protocol::unit unit = unit_of_name(unit_name);
    if (unit == protocol::unit::invalid) {
        return "invalid 'unit' value(" + unit_name + ")";
    }
    // The channel's category comes from the unit text of the product channel. The request's unit
    // must fall in that same category, whatever its exact unit.
    const auto channel_category =
        protocol::get_category(unit_of_name(common::json::get_string(product_channel, "/unit", "")));
    if (protocol::get_category(unit) != channel_category) {
        return "unit(" + unit_name + ") does not match channel(" + channel + ") category(" +
               protocol::get_category_name(channel_category) + ")";
    }
    if (has_usb_target(targets, request.name, serial)) {
        // The unit is handed over as the code from unit_code_of, not as its name.
        targets.usb->set_user_calibration(serial, channel, points, protocol::unit_code_of(unit));
    }
    return std::nullopt;
}

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
