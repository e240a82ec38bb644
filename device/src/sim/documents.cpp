/*
 * Builds the JSON documents and JSON Patch arrays that describe simulated devices. Product
 * documents come from the protocol api_v1 builders, with a fixed vendor, a model key formed as the
 * model plus "/v1", and the chip ids from get_chip_ids. Device documents list every catalogue
 * channel of the model, using its value from `values` or null when the channel is absent there,
 * and set the publish interval as each channel's period. The exhaustive variants also write
 * uncalibrated values. Patches hold replace operations for the channels present in `values`, in
 * catalogue order.
 */
#include "morvex/device/sim/documents.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "morvex/protocol/api_v1/product_document.hpp"
#include "morvex/protocol/definitions/products/product_table.hpp"
#include "morvex/protocol/utils/model_rules.hpp"

namespace morvex::device::sim::utils {

namespace {

using nlohmann::json;

constexpr const char* vendor = "Morvex technologies inc.";

// Simulated devices present themselves with the product key their documents carry.
std::string product_model(const std::string& model) { return model + "/v1"; }

// protocol::product_channel_keys.at throws std::out_of_range for a model missing from the
// catalogue, so the device documents and patches need a model known there.
const std::vector<std::string>& channel_keys(const std::string& model) {
    return protocol::product_channel_keys.at(model);
}

// One JSON Patch "replace" operation, which assumes the path already exists in the target
// document.
json replace(const std::string& path, const json& value) {
    return json{{"op", "replace"}, {"path", path}, {"value", value}};
}

// The patch operations of every channel that `values` holds, in channel order.
json value_patch(const std::string& model, const json& values, bool exhaustive) {
    const auto& keys = channel_keys(model);
    json patch = json::array();
    // A `values` that is not an object, such as null or an array, gives an empty patch instead of
    // an error.
    if (!values.is_object()) {
        return patch;
    }
    // Walking the catalogue keys instead of `values` keeps a fixed order and drops keys the model
    // lacks. With keys [a, b] and values {"b": 1, "x": 2}, the patch holds only /channels/b/value.
    for (const auto& key : keys) {
        const auto found = values.find(key);
        if (found == values.end()) {
            continue;
        }
        patch.push_back(replace(fmt::format("/channels/{}/value", key), *found));
        // The exhaustive patch writes the same value a second time as the uncalibrated value,
        // matching the exhaustive device document, where the two are equal.
        if (exhaustive) {
            patch.push_back(replace(fmt::format("/channels/{}/uncalibrated_value", key), *found));
        }
    }
    return patch;
}

}  // namespace

json make_product_document(const std::string& model) {
    return protocol::api_v1::make_product_document(model, vendor, product_model(model), true, true,
                                                   get_chip_ids(model));
}

json make_exhaustive_product_document(const std::string& model) {
    const auto chip_ids = get_chip_ids(model);
    // One all-false flag per chip, passed for all three flag vectors. An unknown model has no chip
    // ids, so all three vectors are empty.
    const std::vector<bool> none(chip_ids.size(), false);
    return protocol::api_v1::make_exhaustive_product_document(model, vendor, product_model(model), true, true,
                                                              chip_ids, none, none, none);
}

json make_device_document(const std::string& serial, const std::string& model, const json& values,
                          std::chrono::milliseconds publish_interval) {
    const auto& keys = channel_keys(model);
    json channels = json::object();
    for (const auto& key : keys) {
        // A channel missing from `values` gets null, so every catalogue channel still appears in
        // the document.
        json value = nullptr;
        if (values.is_object()) {
            if (const auto found = values.find(key); found != values.end()) {
                value = *found;
            }
        }
        channels[key] = json{{"period_ms", publish_interval.count()}, {"value", std::move(value)}};
    }
    return json{
        {"model", product_model(model)},
        {"info",
         {{"vendor", vendor},
          {"product", model},
          {"serial", serial},
          {"firmware_version_major", 0},
          {"firmware_version_minor", 0}}},
        {"config", {{"protocol", {{"usb", false}, {"vcp", protocol::is_vcp_model(model)}}}}},
        {"connections", {{"usb", nullptr}, {"vcp", nullptr}}},
        {"channels", std::move(channels)},
        {"channel_list", keys},
    };
}

json make_exhaustive_device_document(const std::string& serial, const std::string& model, const json& values,
                                     std::chrono::milliseconds publish_interval) {
    json document = make_device_document(serial, model, values, publish_interval);
    // Iterating a JSON object visits its values, so each channel's entry gets its value copied to
    // uncalibrated_value and a null user_calibration.
    for (auto& channel : document["channels"]) {
        channel["uncalibrated_value"] = channel["value"];
        channel["user_calibration"] = nullptr;
    }
    return document;
}

json make_device_patch(const std::string& model, const json& values) { return value_patch(model, values, false); }

json make_exhaustive_device_patch(const std::string& model, const json& values) {
    return value_patch(model, values, true);
}

}  // namespace morvex::device::sim::utils
