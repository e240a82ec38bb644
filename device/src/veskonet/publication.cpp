// A hub client's entries in the vault: devices follow the hub's connect and disconnect events
// while the client owns the hub; publish_all catches the vault up when it becomes owner.

#include <cstring>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/device/veskonet/documents.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "morvex/veskonet/utils/interface.hpp"

namespace morvex::device::veskonet {

namespace {

using common::loggable_text;
using nlohmann::json;

// Returns the "model" member only when it is a string, and otherwise an empty string, so a missing
// or non-string model never makes get throw.
std::string model_text(const json& device) {
    const auto found = device.find("model");
    return found != device.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

void client::build_record(device_record& record, const std::string& serial) const {
    // Every chip gets the same flag, record.calibrated().
    const std::vector<bool> flags(record.chip_ids.size(), record.calibrated());
    std::vector<std::uint16_t> unused_ids;
    std::vector<bool> unused_flags;
    // Virtual channels are derived twice: once from the calibrated values and once from the
    // uncalibrated values. The second call's virtual chip ids and flags go to discarded vectors,
    // because the first call has already filled record.virtual_chip_ids.
    protocol::init_virtual_channels(record.chip_ids, flags, record.values, record.virtual_chip_ids, unused_flags,
                                    record.virtual_values, record.updaters, sea_level_pressure_);
    protocol::init_virtual_channels(record.chip_ids, flags, record.uncalibrated_values, unused_ids, unused_flags,
                                    record.uncalibrated_virtual_values, record.uncalibrated_updaters,
                                    sea_level_pressure_);
    // The channel layout and the patch operations come from the real and virtual chip ids just
    // set, so they must be built after the virtual channels.
    record.channels = make_channel_layout(record.name, record.chip_ids, record.virtual_chip_ids,
                                          "veskonet client(" + key_ + "): serial(" + loggable_text(serial) + ")");
    record.patch_operations = make_patch_operations(record.channels);
}

void client::device_connect_callback(const responses::device_connect_payload& payload,
                                     const responses::device_header_block_payload& header, const std::string& name,
                                     const std::vector<responses::device_channel_block_payload>& channels,
                                     const std::vector<responses::device_calpoints_payload>& calpoints) {
    // Events before the hub has identified belong to no hub yet.
    if (!started_ || !identified_) {
        // Events that arrive before the client starts or before the hub identifies are dropped,
        // not stored.
        return;
    }
    const std::string serial = morvex::veskonet::utils::from_serial_field(header.serial);
    if (serial.empty()) {
        // A device without a serial cannot be keyed in devices_ or in the vault, so it is skipped.
        return;
    }
    MORVEX_LOG(info, "veskonet client({}): device connected serial({}) name({})", key_, loggable_text(serial),
               loggable_text(name));
    connected_[serial] = true;
    device_record record;
    record.connect_word = payload.word64;
    record.header = header;
    record.name = name;
    for (const auto& channel : channels) {
        record.chip_ids.push_back(channel.chip_id);
    }
    record.calpoints = calpoints;
    // Each real channel starts with a zero quantity, one per chip id, before build_record derives
    // the virtual values from them.
    const protocol::quantity zero = protocol::make_float_quantity(static_cast<protocol::unit>(0), 0.0F);
    record.values->assign(record.chip_ids.size(), zero);
    record.uncalibrated_values->assign(record.chip_ids.size(), zero);
    build_record(record, serial);
    auto& stored = devices_[serial];
    // A device that connects again replaces its earlier record whole.
    stored = std::move(record);
    json product;
    json exhaustive_product;
    product_to_json(serial, product, exhaustive_product);
    // The product documents are cached as a shared immutable two-element array: the product first,
    // then its exhaustive form.
    stored.product_documents = std::make_shared<const json>(json::array({product, exhaustive_product}));

    // The record is kept even when this client does not own the hub, so publish_all can publish
    // the device once ownership arrives.
    if (!owner_) {
        return;
    }
    json device;
    json exhaustive_device;
    device_to_json(serial, device, exhaustive_device);
    vault_.add_device(serial, published_tag_, model_text(device), device, product, exhaustive_device,
                      exhaustive_product);
}

void client::device_disconnect_callback(const responses::device_disconnect_payload& payload) {
    if (!started_ || !identified_) {
        return;
    }
    const std::string serial = morvex::veskonet::utils::from_serial_field(payload.serial);
    MORVEX_LOG(info, "veskonet client({}): device disconnected serial({})", key_, loggable_text(serial));
    // The record stays in devices_ after a disconnect, and publish_all skips the device while its
    // flag is false. The vault is told only when this client owns the hub.
    connected_[serial] = false;
    if (owner_) {
        vault_.remove_device(serial, published_tag_);
    }
}

void client::publish_hub() {
    if (hub_serial_.empty()) {
        // The vault keys every entry by its serial: under the empty one, a second hub without a
        // serial would evict this one. Its devices carry serials of their own and are served.
        MORVEX_LOG(warning, "veskonet client({}): hub has no serial - serving its devices, not the hub itself", key_);
        return;
    }
    json device;
    json exhaustive_device;
    json product;
    json exhaustive_product;
    lumivane_device_to_json(device, exhaustive_device);
    lumivane_product_to_json(product, exhaustive_product);
    // The hub is published under a tag made from its host and port, not under published_tag_,
    // which carries its devices.
    const auto hub_tag = morvex::veskonet::make_lumivane_interface(host_, port_);
    MORVEX_LOG(debug, "veskonet client({}): publishing hub({}) on interface({}) - {}", key_,
               loggable_text(hub_serial_), hub_tag, loggable_text(common::json::dump(exhaustive_device), 512));
    vault_.add_device(hub_serial_, hub_tag, model_text(device), device, product, exhaustive_device,
                      exhaustive_product);
}

void client::publish_all() {
    // The hub goes first. Every device that is flagged connected and has a stored record is then
    // re-added to the vault.
    publish_hub();
    json device;
    json exhaustive_device;
    json product;
    json exhaustive_product;
    for (const auto& [serial, flag] : connected_) {
        if (!flag || devices_.count(serial) == 0) {
            continue;
        }
        device_to_json(serial, device, exhaustive_device);
        product_to_json(serial, product, exhaustive_product);
        vault_.add_device(serial, published_tag_, model_text(device), device, product, exhaustive_device,
                          exhaustive_product);
    }
}

}  // namespace morvex::device::veskonet
