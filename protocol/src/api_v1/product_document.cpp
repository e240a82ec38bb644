/*
 * Builds the API v1 product document as JSON: "model", "info" (name, vendor, interfaces, SKU) and
 * "channels". Both public builders go through make_document. The plain form passes no calibration
 * flags, which drops internal channels and gives each channel only its "virtual" detail. The
 * exhaustive form keeps every channel and adds visibility, user-calibration and CO2-command
 * details. Channels are keyed by channel name, and their data comes from the channel lookups, the
 * model rules and each chip's default unit.
 */
#include "morvex/protocol/api_v1/product_document.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/protocol/api_v1/channels.hpp"
#include "morvex/protocol/definitions/chip.hpp"
#include "morvex/protocol/utils/model_rules.hpp"
#include "morvex/protocol/unit/unit.hpp"

namespace morvex::protocol::api_v1 {
namespace {

using json = nlohmann::json;

// The per-channel flag lists of the exhaustive document.
struct calibration_flags {
    // References to the caller's vectors, so a calibration_flags must not outlive them; the only
    // instance is a local of make_exhaustive_product_document.
    const std::vector<bool>& user_calibration;
    const std::vector<bool>& set_user_calibration;
    const std::vector<bool>& user_calibration_input;
};

// A flag list shorter than the channel list reads as false for the missing positions; for example,
// a list of two flags gives false for position 5.
bool entry(const std::vector<bool>& flags, std::size_t position) {
    return position < flags.size() && flags[position];
}

json make_info(const std::string& product_name, const std::string& vendor, bool usb, bool vcp) {
    // Starts as an empty object so that a device with neither interface still gets "interfaces":
    // {} rather than null.
    json interfaces = json::object();
    if (usb) {
        interfaces["usb"] = "veskousb";
    }
    if (vcp) {
        interfaces["vcp"] = "veskovcp";
    }
    // get_sku returns an empty string for an unknown product, so "sku" is then "" and a warning
    // has been logged.
    return {{"name", product_name}, {"vendor", vendor}, {"interfaces", std::move(interfaces)},
            {"sku", get_sku(product_name)}};
}

json make_exhaustive_details(const std::string& product_name, std::uint16_t chip_id, const channel_info& info,
                             const calibration_flags& flags, std::size_t position) {
    // An empty version, for models outside the KVN families that report one, is written as JSON
    // null rather than "".
    const auto kvn_version = get_kvn_version(product_name);
    return {{"virtual", is_virtual_chip(chip_id)},
            {"internal", info.is_internal},
            {"private", info.is_private},
            {"removable", info.is_removable},
            {"has_user_calibration", entry(flags.user_calibration, position)},
            {"has_set_user_calibration", entry(flags.set_user_calibration, position)},
            {"has_user_calibration_input", entry(flags.user_calibration_input, position)},
            {"has_asc_support", has_asc_support(product_name)},
            {"has_frc_support", has_frc_support(product_name)},
            {"has_kz_support", has_kz_support(product_name, chip_id)},
            {"kvn_version", kvn_version.empty() ? json(nullptr) : json(kvn_version)}};
}

// Builds "channels"; flags is null for the plain document, which leaves internal channels out.
json make_channels(const std::string& product_name, const std::vector<std::uint16_t>& chip_ids,
                   const calibration_flags* flags) {
    json channels = json::object();
    // Too many channels empties the whole "channels" object rather than truncating it.
    if (chip_ids.size() > max_document_channels) {
        MORVEX_LOG(warning, "product_name({}) has ({}) channels, more than ({}): no channels written",
                   common::loggable_text(product_name), chip_ids.size(), max_document_channels);
        return channels;
    }
    for (std::size_t position = 0; position < chip_ids.size(); ++position) {
        const auto index = static_cast<std::uint8_t>(position);
        const auto chip_id = chip_ids[position];
        const auto label = get_channel_name(product_name, index, chip_id);
        const auto info = get_channel_info(product_name, index, chip_id);
        // The plain document skips internal channels; the exhaustive one keeps them and reports
        // "internal" in their details.
        if (flags == nullptr && info.is_internal) {
            continue;
        }
        json details = flags == nullptr ? json{{"virtual", is_virtual_chip(chip_id)}}
                                        : make_exhaustive_details(product_name, chip_id, info, *flags, position);
        // Keyed by the channel name, so a later channel with the same name replaces the earlier
        // entry.
        channels[label] = {{"details", std::move(details)},
                           {"description", info.name},
                           {"label", label},
                           {"type", info.quantity},
                           {"unit", get_unit_symbol(get_default_unit(chip_id), false, false)}};
    }
    return channels;
}

json make_document(const std::string& product_name, const std::string& vendor, const std::string& model, bool usb,
                   bool vcp, const std::vector<std::uint16_t>& chip_ids, const calibration_flags* flags) {
    auto info = make_info(product_name, vendor, usb, vcp);
    auto channels = make_channels(product_name, chip_ids, flags);
    return {{"model", model}, {"info", std::move(info)}, {"channels", std::move(channels)}};
}

}  // namespace

json make_product_document(const std::string& product_name, const std::string& vendor, const std::string& model,
                           bool usb, bool vcp, const std::vector<std::uint16_t>& chip_ids) {
    return make_document(product_name, vendor, model, usb, vcp, chip_ids, nullptr);
}

json make_exhaustive_product_document(const std::string& product_name, const std::string& vendor,
                                      const std::string& model, bool usb, bool vcp,
                                      const std::vector<std::uint16_t>& chip_ids,
                                      const std::vector<bool>& has_user_calibration,
                                      const std::vector<bool>& has_set_user_calibration,
                                      const std::vector<bool>& has_user_calibration_input) {
    // The struct binds to the three argument vectors and is passed by pointer; it stays valid
    // because make_document finishes before this function returns.
    const calibration_flags flags{has_user_calibration, has_set_user_calibration, has_user_calibration_input};
    return make_document(product_name, vendor, model, usb, vcp, chip_ids, &flags);
}

}  // namespace morvex::protocol::api_v1
