// The four documents of a hub client: a device attached to the hub and its product, and the hub
// itself, which is described as a device without channels.

#include <map>

#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/device/veskonet/documents.hpp"
#include "morvex/protocol/api_v1/channels.hpp"
#include "morvex/protocol/api_v1/product_document.hpp"
#include "morvex/protocol/definitions/value_json.hpp"
#include "morvex/protocol/unit/conversion.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "morvex/protocol/utils/model_rules.hpp"
#include "morvex/protocol/virtual/virtual_channels.hpp"
#include "morvex/veskonet/utils/fields.hpp"

namespace morvex::device::veskonet {

namespace {

using nlohmann::json;

// Reported as period_ms for every channel of a device attached to a hub.
constexpr std::uint16_t channel_period_ms = 100;

std::string model_of(const std::string& name) { return name + model_suffix; }

protocol::point_array points_of(const responses::device_calpoints_payload& block) {
    return {protocol::point(block.x1, block.y1), protocol::point(block.x2, block.y2),
            protocol::point(block.x3, block.y3)};
}

}  // namespace

// True only when every bit of calpoints_flag is set in the header flags.
bool device_record::calibrated() const {
    return (header.flags & responses::calpoints_flag) == responses::calpoints_flag;
}

// Escapes a key as a JSON Pointer reference token in one pass, so an inserted ~1 is never escaped
// again: a/b~c gives a~1b~0c.
std::string escape_pointer_token(const std::string& key) {
    std::string out;
    out.reserve(key.size());
    for (const char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

// Builds one layout per channel, physical chips first and virtual ones after them, so a layout's
// index matches the combined index the record's value arrays use. Names come from the API v1
// table; a channel without one takes its chip's name, and one warning per call is logged with
// where as its prefix.
std::vector<channel_layout> make_channel_layout(const std::string& name, const std::vector<std::uint16_t>& chip_ids,
                                                const std::vector<std::uint16_t>& virtual_chip_ids,
                                                const std::string& where) {
    std::vector<channel_layout> out;
    // Only chooses the wording of the warning.
    const bool known = protocol::product_channels.count(name) != 0;
    bool warned = false;
    const auto add = [&](std::size_t index, std::uint16_t chip) {
        const auto position = static_cast<std::uint8_t>(index);
        channel_layout layout;
        if (!protocol::api_v1::find_channel_name(name, position, layout.key)) {
            layout.key = protocol::get_chip_name(chip);
            if (!warned) {
                // Once per device: the channels are then named after their chips.
                MORVEX_LOG(warning, "{}: model({}) {} - channels without an API v1 name are named after their chip",
                           where, common::loggable_text(name),
                           known ? "lacks names for some channels" : "is not in the product table");
                warned = true;
            }
        }
        // info.index becomes position, which orders channel_list in device_to_json; is_internal
        // keeps the channel out of the plain documents.
        const auto info = protocol::api_v1::get_channel_info(name, position, chip);
        layout.internal = info.is_internal;
        layout.position = info.index;
        layout.escaped_key = escape_pointer_token(layout.key);
        // Built from the escaped key so that a key containing / or ~ still addresses a single
        // member under /channels.
        layout.value_path = "/channels/" + layout.escaped_key + "/value";
        layout.uncalibrated_value_path = "/channels/" + layout.escaped_key + "/uncalibrated_value";
        out.push_back(std::move(layout));
    };
    for (std::size_t i = 0; i < chip_ids.size(); ++i) {
        add(i, chip_ids[i]);
    }
    for (std::size_t j = 0; j < virtual_chip_ids.size(); ++j) {
        // Virtual channels continue the numbering after the physical ones, so with three chips the
        // first virtual channel is looked up at position 3.
        add(chip_ids.size() + j, virtual_chip_ids[j]);
    }
    return out;
}

// Converts to the unit the vault names as default for the value's unit. Without a default_unit
// callback, 0xFF is passed to convert_quantity as the target.
protocol::quantity to_default_unit(const handle::vault::manager& vault, const protocol::quantity& value) {
    const auto target = vault.default_unit ? vault.default_unit(static_cast<std::uint8_t>(value.unit))
                                           : static_cast<std::uint8_t>(0xFF);
    return protocol::convert_quantity(value, static_cast<protocol::unit>(target), false);
}

// Logs and returns null for an unknown serial; each caller here checks for null before use.
const device_record* client::record_of(const std::string& serial) const {
    const auto found = devices_.find(serial);
    if (found == devices_.end()) {
        MORVEX_LOG(warning, "reference is missing serial({})", common::loggable_text(serial));
        return nullptr;
    }
    return &found->second;
}

// Fills the plain and exhaustive device documents from one record. Both share model, info, config
// and connections. The exhaustive one adds uncalibrated values and user calibration and keeps
// internal channels, which the plain one leaves out. The outputs are left untouched for an unknown
// serial.
void client::device_to_json(const std::string& serial, json& device, json& exhaustive_device) const {
    const device_record* const found = record_of(serial);
    if (found == nullptr) {
        return;
    }
    const device_record& record = *found;
    // One clock reading for the whole call, so every channel in both documents carries the same
    // timestamp.
    const auto now = std::chrono::system_clock::now();
    device = json::object();
    device["model"] = model_of(record.name);
    device["info"] = {{"vendor", vendor_name},
                      {"product", record.name},
                      {"serial", serial},
                      {"firmware_version_major", record.header.firmware_version_major},
                      {"firmware_version_minor", record.header.firmware_version_minor}};
    device["config"] = {{"protocol", {{"usb", true}, {"vcp", protocol::is_vcp_model(record.name)}}}};
    device["connections"] = {{"lumivane",
                              {{"host", host_},
                               {"port", port_},
                               {"device_port", record.header.device_port},
                               {"serial", hub_serial_}}}};
    json channels = json::object();
    json exhaustive_channels = json::object();
    // Keyed by position, so channel_list follows the positions from get_channel_info rather than
    // record order; emplace keeps the first key if a position repeats.
    std::map<std::uint16_t, std::string> order;
    std::map<std::uint16_t, std::string> exhaustive_order;
    const bool cal_model = protocol::is_cal_model(record.name);
    const std::size_t physical = record.chip_ids.size();
    for (std::size_t i = 0; i < record.channels.size(); ++i) {
        const auto& layout = record.channels[i];
        const bool is_virtual = i >= physical;
        const auto& values = is_virtual ? *record.virtual_values : *record.values;
        const auto& raw_values = is_virtual ? *record.uncalibrated_virtual_values : *record.uncalibrated_values;
        // Virtual channels index their own arrays from zero: with four chips, channel 5 reads
        // virtual_values[1]. A value missing from its array leaves the entry without value.
        const std::size_t at = is_virtual ? i - physical : i;
        json entry = {{"period_ms", channel_period_ms}};
        if (at < values.size()) {
            protocol::quantity_to_json(entry["value"], to_default_unit(vault_, values[at]), now);
        }
        // Copied before uncalibrated_value is added, so the plain entry holds only period_ms and
        // value.
        json exhaustive = entry;
        if (at < raw_values.size()) {
            protocol::quantity_to_json(exhaustive["uncalibrated_value"], to_default_unit(vault_, raw_values[at]), now);
        }
        // Null unless set below, so every exhaustive channel carries the key.
        exhaustive["user_calibration"] = nullptr;
        // Points are shown only for physical channels of a cal model whose chip takes user
        // calibration and which have a calpoint block. They are converted from the chip's default
        // unit to the vault's default for that unit.
        if (!is_virtual && cal_model && i < record.calpoints.size() &&
            protocol::has_user_calibration(true, record.chip_ids[i])) {
            const auto source = protocol::get_default_unit(record.chip_ids[i]);
            const auto target = vault_.default_unit
                                    ? static_cast<protocol::unit>(vault_.default_unit(static_cast<std::uint8_t>(source)))
                                    : source;
            protocol::points_to_json(exhaustive["user_calibration"], points_of(record.calpoints[i]), source, target,
                                     true);
        }
        exhaustive_channels[layout.key] = std::move(exhaustive);
        // Internal channels reach only the exhaustive object and list.
        exhaustive_order.emplace(layout.position, layout.key);
        if (!layout.internal) {
            channels[layout.key] = std::move(entry);
            order.emplace(layout.position, layout.key);
        }
    }
    const auto keys_of = [](const std::map<std::uint16_t, std::string>& ordering) {
        json list = json::array();
        for (const auto& [position, key] : ordering) {
            list.push_back(key);
        }
        return list;
    };
    // Copied before channels are added, so the two documents share the common members but each
    // gets its own channel set.
    exhaustive_device = device;
    device["channels"] = std::move(channels);
    device["channel_list"] = keys_of(order);
    exhaustive_device["channels"] = std::move(exhaustive_channels);
    exhaustive_device["channel_list"] = keys_of(exhaustive_order);
}

// Uses the record's prepared pair of product documents when there is one, plain at index 0 and
// exhaustive at 1; otherwise both are built from the chip lists.
void client::product_to_json(const std::string& serial, json& product, json& exhaustive_product) const {
    const device_record* const found = record_of(serial);
    if (found == nullptr) {
        return;
    }
    const device_record& record = *found;
    if (record.product_documents) {
        product = (*record.product_documents)[0];
        exhaustive_product = (*record.product_documents)[1];
        return;
    }
    const std::string model = model_of(record.name);
    const bool cal = protocol::is_cal_model(record.name);
    const bool vcp = protocol::is_vcp_model(record.name);
    std::vector<std::uint16_t> chips = record.chip_ids;
    chips.insert(chips.end(), record.virtual_chip_ids.begin(), record.virtual_chip_ids.end());

    // Which virtual channels take user calibration input: those whose inputs do.
    std::vector<std::uint16_t> virtual_ids;
    std::vector<bool> virtual_flags;
    std::vector<protocol::updater> updaters;
    const auto zeros = std::make_shared<std::vector<protocol::quantity>>(record.chip_ids.size());
    // Run on zeroed values only to learn which virtual channels take calibration input;
    // virtual_flags is the one result read below.
    protocol::init_virtual_channels(record.chip_ids, std::vector<bool>(record.chip_ids.size(), cal), zeros,
                                    virtual_ids, virtual_flags, std::make_shared<std::vector<protocol::quantity>>(),
                                    updaters, sea_level_pressure_);

    std::vector<bool> has_calibration;
    // No channel is marked settable.
    std::vector<bool> settable(chips.size(), false);
    std::vector<bool> calibration_input;
    for (std::size_t i = 0; i < record.chip_ids.size(); ++i) {
        const bool flag = protocol::has_user_calibration(cal, record.chip_ids[i]);
        has_calibration.push_back(flag);
        // A chip beyond the layout list counts as not internal, so its input flag follows the
        // chip's calibration support alone.
        const bool internal = i < record.channels.size() && record.channels[i].internal;
        calibration_input.push_back(flag && !internal);
    }
    // Virtual channels have no calibration of their own. Their input flag comes from virtual_flags
    // and is false where that vector is shorter.
    for (std::size_t j = 0; j < record.virtual_chip_ids.size(); ++j) {
        has_calibration.push_back(false);
        calibration_input.push_back(j < virtual_flags.size() && virtual_flags[j]);
    }
    product = protocol::api_v1::make_product_document(record.name, vendor_name, model, true, vcp, chips);
    exhaustive_product = protocol::api_v1::make_exhaustive_product_document(
        record.name, vendor_name, model, true, vcp, chips, has_calibration, settable, calibration_input);
}

// The hub is a device with no channels, reached over UDP and TCP at the same host and port; the
// plain and exhaustive documents are identical.
void client::lumivane_device_to_json(json& device, json& exhaustive_device) const {
    const json endpoint = {{"host", host_}, {"port", port_}};
    device = {{"model", hub_model()},
              {"info",
               {{"vendor", vendor_name},
                {"product", hub_product_word},
                {"serial", hub_serial_},
                {"firmware_version_major", hub_version_maj_},
                {"firmware_version_minor", hub_version_min_}}},
              {"config", {{"protocol", {{"udp", true}, {"tcp", true}}}}},
              {"connections", {{"udp", endpoint}, {"tcp", endpoint}}},
              {"channel_list", json::array()},
              {"channels", json::object()}};
    exhaustive_device = device;
}

// Both product documents are the same fixed description of the hub with an empty channels object.
void client::lumivane_product_to_json(json& product, json& exhaustive_product) const {
    product = {{"model", hub_model()},
               {"info",
                {{"vendor", vendor_name},
                 {"name", hub_product_word},
                 {"sku", hub_sku},
                 {"interfaces", {{"udp", "lumivane"}, {"tcp", "lumivane"}}}}},
               {"channels", json::object()}};
    exhaustive_product = product;
}

}  // namespace morvex::device::veskonet
