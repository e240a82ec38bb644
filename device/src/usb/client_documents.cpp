/*
 * Builds the JSON that a vault receives for a USB client: a full device document with a header,
 * channels and an ordered channel list; a JSON Patch array that replaces each channel's values on
 * later passes; and a product document. Each comes in two forms. The plain form holds only
 * non-internal channels and their value. The exhaustive form holds every channel plus its
 * uncalibrated value and user calibration. Each quantity is converted to the unit the vault names
 * as default for its unit code, and all channels of one call share one timestamp.
 */
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "morvex/device/usb/client.hpp"
#include "morvex/protocol/api_v1/product_document.hpp"
#include "morvex/protocol/definitions/value_json.hpp"
#include "morvex/protocol/unit/conversion.hpp"
#include "morvex/protocol/utils/model_rules.hpp"

// The device documents, the patches that replace every channel's values, and the product
// documents, with every value shown in the configured default unit of its category.

namespace morvex::device::usb {

using nlohmann::json;

namespace {

// Units reach the vault as a byte code; unit_of casts back through int8_t, so the byte is reread
// as a signed value before it becomes a unit.
std::uint8_t code_of(protocol::unit u) { return static_cast<std::uint8_t>(u); }
protocol::unit unit_of(std::uint8_t code) { return static_cast<protocol::unit>(static_cast<std::int8_t>(code)); }

// The member paths of a channel, escaped by the JSON library.
std::string channel_path(const std::string& name, const char* member) {
    // json_pointer escapes '~' as "~0" and '/' as "~1", so a channel named "a/b" gives
    // "/channels/a~1b/value" and cannot split into two path levels.
    return (json::json_pointer("/channels") / name / member).to_string();
}

json replace(const std::string& path, json value) {
    // A JSON Patch replace needs its path to exist already, so these operations apply only to a
    // document built earlier by device_to_json.
    return json{{"op", "replace"}, {"path", path}, {"value", std::move(value)}};
}

// Position to name; the first name offered for a position stays.
using channel_list = std::map<std::uint16_t, std::string>;

// std::map iterates in ascending key order, so the names come out sorted by position: {2:"b",
// 0:"a"} gives ["a", "b"].
json list_names(const channel_list& list) {
    json names = json::array();
    for (const auto& [position, name] : list) {
        names.push_back(name);
    }
    return names;
}

}  // namespace

json client::display_value(const protocol::quantity& q, std::chrono::system_clock::time_point t) const {
    // The default unit is looked up by the quantity's own unit code, so each category can have a
    // different target unit.
    const std::uint8_t target = vault_.default_unit(code_of(q.unit));
    const protocol::quantity shown = protocol::convert_quantity(q, unit_of(target), false);
    json value;
    protocol::quantity_to_json(value, shown, t);
    return value;
}

json client::user_calibration_json(std::size_t channel) const {
    // Channels without user calibration give JSON null. The index is not checked and must be below
    // channel_count_.
    if (!user_calibration_supported_[channel]) {
        return nullptr;
    }
    const protocol::unit source = (*calibrated_quantities_)[channel].unit;
    // The points are converted from the calibrated quantity's unit to that unit's default, the
    // same target display_value uses for the values.
    const protocol::unit target = unit_of(vault_.default_unit(code_of(source)));
    json out;
    protocol::points_to_json(out, user_calibration_points_[channel], source, target, true);
    return out;
}

json client::device_head() const {
    return json{
        {"model", model_},
        {"info",
         {{"vendor", manufacturer_},
          {"product", product_name_},
          {"serial", serial_number_},
          {"firmware_version_major", static_cast<std::uint64_t>(info_.firmware_version_major)},
          {"firmware_version_minor", static_cast<std::uint64_t>(info_.firmware_version_minor)}}},
        {"config", {{"protocol", {{"usb", true}, {"vcp", protocol::is_vcp_model(product_name_)}}}}},
        {"connections",
         {{"usb",
           {{"bus", static_cast<std::uint64_t>(info_.bus)},
            {"address", static_cast<std::uint64_t>(info_.address)},
            {"vendor_id", fmt::format("{:04X}", info_.vendor_id)},
            {"product_id", fmt::format("{:04X}", info_.product_id)}}},
          {"vcp", nullptr}}},
    };
}

void client::device_to_json(json& device, json& exhaustive_device) const {
    // A client that is not ready gives two empty objects, not a header without channels.
    if (!ready_) {
        device = json::object();
        exhaustive_device = json::object();
        return;
    }
    const auto t = std::chrono::system_clock::now();
    device = device_head();
    json channels = json::object();
    json exhaustive_channels = json::object();
    channel_list list;
    channel_list exhaustive_list;
    // Every channel gets the same period_ms, the client's polling interval.
    const auto period = static_cast<std::int64_t>(polling_interval_.count());
    // The exhaustive copy is made before the channel is moved, and internal channels appear only
    // in the exhaustive form.
    const auto add = [&](const std::string& name, const json& uncalibrated, const json& value,
                         json user_calibration, std::uint16_t position, bool internal) {
        json channel{{"period_ms", period}, {"value", value}};
        json exhaustive = channel;
        exhaustive["uncalibrated_value"] = uncalibrated;
        exhaustive["user_calibration"] = std::move(user_calibration);
        exhaustive_channels[name] = std::move(exhaustive);
        exhaustive_list.emplace(position, name);
        if (!internal) {
            list.emplace(position, name);
            channels[name] = std::move(channel);
        }
    };
    for (std::size_t i = 0; i < channel_count_; ++i) {
        const json u = display_value((*quantities_)[i], t);
        // Without user calibration the shown value is the uncalibrated one, so both fields hold
        // the same JSON.
        const json v = user_calibration_supported_[i] ? display_value((*calibrated_quantities_)[i], t) : u;
        add(channel_names_[i], u, v, user_calibration_json(i), channel_positions_[i], channel_internal_[i]);
    }
    for (std::size_t i = 0; i < virtual_channel_count_; ++i) {
        const json u = display_value((*virtual_quantities_)[i], t);
        const json v = virtual_user_calibration_[i] ? display_value((*calibrated_virtual_quantities_)[i], t) : u;
        // Virtual channels take their positions after the real ones in channel_positions_ and
        // always carry a null user_calibration.
        add(virtual_channel_names_[i], u, v, nullptr, channel_positions_[channel_count_ + i],
            virtual_channel_internal_[i]);
    }
    device["channels"] = std::move(channels);
    device["channel_list"] = list_names(list);
    // Copying after the plain channels are set keeps the header identical in both forms; only
    // channels and channel_list are then overwritten.
    exhaustive_device = device;
    exhaustive_device["channels"] = std::move(exhaustive_channels);
    exhaustive_device["channel_list"] = list_names(exhaustive_list);
}

void client::device_to_json_patch(json& patch, json& exhaustive_patch) const {
    // Both outputs are reset first, so a client that is not ready yields two empty arrays.
    patch = json::array();
    exhaustive_patch = json::array();
    if (!ready_) {
        return;
    }
    const auto t = std::chrono::system_clock::now();
    for (std::size_t i = 0; i < channel_count_; ++i) {
        const std::string& name = channel_names_[i];
        const json u = display_value((*quantities_)[i], t);
        const json v = user_calibration_supported_[i] ? display_value((*calibrated_quantities_)[i], t) : u;
        json value_op = replace(channel_path(name, "value"), v);
        // value_op is copied into the exhaustive patch before being moved into the plain one;
        // reversing these two steps would push a moved-from value.
        exhaustive_patch.push_back(value_op);
        exhaustive_patch.push_back(replace(channel_path(name, "uncalibrated_value"), u));
        // Unsupported channels keep the null that device_to_json wrote, so they get no
        // user_calibration operation.
        if (user_calibration_supported_[i]) {
            exhaustive_patch.push_back(replace(channel_path(name, "user_calibration"), user_calibration_json(i)));
        }
        if (!channel_internal_[i]) {
            patch.push_back(std::move(value_op));
        }
    }
    for (std::size_t i = 0; i < virtual_channel_count_; ++i) {
        const std::string& name = virtual_channel_names_[i];
        const json u = display_value((*virtual_quantities_)[i], t);
        const json v = virtual_user_calibration_[i] ? display_value((*calibrated_virtual_quantities_)[i], t) : u;
        json value_op = replace(channel_path(name, "value"), v);
        exhaustive_patch.push_back(value_op);
        exhaustive_patch.push_back(replace(channel_path(name, "uncalibrated_value"), u));
        if (!virtual_channel_internal_[i]) {
            patch.push_back(std::move(value_op));
        }
    }
}

void client::product_to_json(json& product, json& exhaustive_product) const {
    std::vector<std::uint16_t> all_chip_ids = chip_ids_;
    // Real chip ids come first and virtual ones follow, matching the index order used to name
    // channels.
    all_chip_ids.insert(all_chip_ids.end(), virtual_chip_ids_.begin(), virtual_chip_ids_.end());
    const bool vcp = protocol::is_vcp_model(product_name_);
    product = protocol::api_v1::make_product_document(product_name_, manufacturer_, model_, true, vcp, all_chip_ids);
    std::vector<bool> has_user_calibration = user_calibration_supported_;
    // Padding marks virtual channels as having no user calibration: 3 real and 2 virtual give [r0,
    // r1, r2, false, false].
    has_user_calibration.resize(all_chip_ids.size(), false);
    std::vector<bool> has_input(channel_count_, false);
    // Real channels are false and the virtual flags follow: 2 real and virtual [true] give [false,
    // false, true].
    has_input.insert(has_input.end(), virtual_user_calibration_.begin(), virtual_user_calibration_.end());
    exhaustive_product = protocol::api_v1::make_exhaustive_product_document(
        product_name_, manufacturer_, model_, true, vcp, all_chip_ids, has_user_calibration, has_user_calibration,
        has_input);
}

}  // namespace morvex::device::usb
