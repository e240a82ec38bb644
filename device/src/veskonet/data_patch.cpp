// Data responses of the owner to value patches: each device block becomes calibrated values,
// recomputed virtual channels and two patches for the vault.

#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/device/veskonet/documents.hpp"
#include "morvex/protocol/calibration/user_calibration.hpp"
#include "morvex/protocol/definitions/value_json.hpp"
#include "morvex/veskonet/utils/fields.hpp"

namespace morvex::device::veskonet {

namespace {

using nlohmann::json;

protocol::quantity from_block(const responses::data_channel_block_payload& block) {
    protocol::quantity value;
    value.unit = static_cast<protocol::unit>(block.unit);
    value.type = static_cast<protocol::value_type>(block.type);
    std::memcpy(value.value.data(), &block.value, sizeof(block.value));
    return value;
}

json replace(const std::string& path, json value) {
    json operation = json::object();
    operation["op"] = "replace";
    operation["path"] = path;
    operation["value"] = std::move(value);
    return operation;
}

// A copy of a prepared operation with its value put in.
json filled(const json& operation, json value) {
    json out = operation;
    *out.find("value") = std::move(value);
    return out;
}

}  // namespace

void client::data_response_callback(const responses::data_payload&,
                                    const std::vector<responses::data_device_block_payload>& blocks,
                                    const std::vector<std::vector<responses::data_channel_block_payload>>& channels) {
    data_awaited_ = false;
    if (!started_ || !ready_ || !owner_) {
        return;
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const std::string serial = morvex::veskonet::utils::from_serial_field(blocks[k].serial);
        const auto found = devices_.find(serial);
        const std::size_t received = k < channels.size() ? channels[k].size() : 0;
        if (found == devices_.end()) {
            // Nothing was announced under this serial, so nothing of it is in the vault.
            continue;
        }
        device_record& record = found->second;
        // A longer block (a hub that lists the device with more channels since it connected)
        // gives the record's channels and the rest is not read; a shorter one lacks values of
        // the record's channels, so that device's update is dropped and the others go on.
        if (received < record.values->size()) {
            if (record.short_counts_warned.insert(received).second) {
                MORVEX_LOG(warning,
                           "veskonet client({}): data for serial({}) carries {} channels, the device has {} - "
                           "dropping its update",
                           key_, common::loggable_text(serial), received, record.values->size());
            }
            continue;
        }
        const bool cal = record.calibrated();
        auto& values = *record.values;
        auto& raw = *record.uncalibrated_values;
        for (std::size_t i = 0; i < values.size(); ++i) {
            raw[i] = from_block(channels[k][i]);
            values[i] = raw[i];
            if (cal && i < record.calpoints.size()) {
                const auto& block = record.calpoints[i];
                const protocol::point_array points{protocol::point(block.x1, block.y1),
                                                   protocol::point(block.x2, block.y2),
                                                   protocol::point(block.x3, block.y3)};
                protocol::apply_calibration(values[i], raw[i], points);
            }
        }
        for (const auto& update : record.uncalibrated_updaters) {
            update();
        }
        for (const auto& update : record.updaters) {
            update();
        }
        json patch;
        json exhaustive_patch;
        device_to_json_patch(serial, patch, exhaustive_patch);
        // Moved: a handle that takes its patches by value takes them without a copy.
        vault_.update_device(serial, published_tag_, std::move(patch), std::move(exhaustive_patch), record.spent);
    }
}

std::shared_ptr<const json> make_patch_operations(const std::vector<channel_layout>& channels) {
    auto operations = json::array();
    for (const auto& layout : channels) {
        operations.push_back(replace(layout.value_path, nullptr));
        operations.push_back(replace(layout.uncalibrated_value_path, nullptr));
    }
    return std::make_shared<const json>(std::move(operations));
}

namespace {

// Calls each(layout, value, raw) for every channel of the record that has values, in order, with
// its value and uncalibrated value objects stamped with one reading of the clock.
template <typename Each>
void each_channel_value(const handle::vault::manager& vault, const device_record& record, Each&& each) {
    json stamped;
    protocol::quantity_to_json(stamped, protocol::quantity{}, std::chrono::system_clock::now());
    const json stamp = std::move(stamped["timestamp"]);
    const std::size_t physical = record.chip_ids.size();
    for (std::size_t i = 0; i < record.channels.size(); ++i) {
        const bool is_virtual = i >= physical;
        const std::size_t at = is_virtual ? i - physical : i;
        const auto& values = is_virtual ? *record.virtual_values : *record.values;
        const auto& raw_values = is_virtual ? *record.uncalibrated_virtual_values : *record.uncalibrated_values;
        if (at >= values.size() || at >= raw_values.size()) {
            continue;
        }
        json value;
        protocol::quantity_to_json(value, to_default_unit(vault, values[at]));
        value["timestamp"] = stamp;
        json raw;
        protocol::quantity_to_json(raw, to_default_unit(vault, raw_values[at]));
        raw["timestamp"] = stamp;
        each(i, record.channels[i], std::move(value), std::move(raw));
    }
}

// Writes the record's current values into patches device_to_json_patch made of it earlier (the
// vault gives them back); false when they are not such patches.
bool refill_patches(const handle::vault::manager& vault, const device_record& record, json& patch,
                    json& exhaustive_patch) {
    if (!patch.is_array() || !exhaustive_patch.is_array()) {
        return false;
    }
    auto& plain = patch.get_ref<json::array_t&>();
    auto& exhaustive = exhaustive_patch.get_ref<json::array_t&>();
    std::size_t p = 0;
    std::size_t e = 0;
    bool fits = true;
    each_channel_value(vault, record, [&](std::size_t, const channel_layout& layout, json value, json raw) {
        json* value_target = fits && e < exhaustive.size() ? handle::replaced_value(exhaustive[e]) : nullptr;
        json* raw_target = fits && e + 1 < exhaustive.size() ? handle::replaced_value(exhaustive[e + 1]) : nullptr;
        json* plain_target = !layout.internal && fits && p < plain.size() ? handle::replaced_value(plain[p]) : nullptr;
        fits = value_target != nullptr && raw_target != nullptr && (layout.internal || plain_target != nullptr);
        if (!fits) {
            return;
        }
        if (plain_target != nullptr) {
            common::json::assign_into(*plain_target, value);
            ++p;
        }
        common::json::assign_into(*value_target, value);
        common::json::assign_into(*raw_target, raw);
        e += 2;
    });
    return fits && p == plain.size() && e == exhaustive.size();
}

}  // namespace

void client::device_to_json_patch(const std::string& serial, json& patch, json& exhaustive_patch) const {
    const device_record* const found = record_of(serial);
    if (found == nullptr) {
        return;
    }
    const device_record& record = *found;
    if (record.spent->take(patch, exhaustive_patch) && refill_patches(vault_, record, patch, exhaustive_patch)) {
        return;
    }
    const bool prepared = record.patch_operations && record.patch_operations->size() == 2 * record.channels.size();
    patch = json::array();
    exhaustive_patch = json::array();
    auto& plain_operations = patch.get_ref<json::array_t&>();
    auto& exhaustive_operations = exhaustive_patch.get_ref<json::array_t&>();
    plain_operations.reserve(record.channels.size());
    exhaustive_operations.reserve(2 * record.channels.size());
    each_channel_value(vault_, record, [&](std::size_t i, const channel_layout& layout, json value, json raw) {
        if (prepared) {
            exhaustive_operations.push_back(filled((*record.patch_operations)[2 * i], std::move(value)));
            exhaustive_operations.push_back(filled((*record.patch_operations)[2 * i + 1], std::move(raw)));
        } else {
            exhaustive_operations.push_back(replace(layout.value_path, std::move(value)));
            exhaustive_operations.push_back(replace(layout.uncalibrated_value_path, std::move(raw)));
        }
        if (!layout.internal) {
            plain_operations.push_back(exhaustive_operations[exhaustive_operations.size() - 2]);
        }
    });
}

}  // namespace morvex::device::veskonet
