/*
 * Resolves API v1 channel names, channel descriptions and SKUs for a product. The per-product
 * tables are tried first; a missing product or channel index falls back on names derived from the
 * chip id. Each find_ function reports a miss through its return value and leaves its output
 * untouched. Each get_ function returns a fallback instead, and the name and SKU getters also log
 * a warning.
 */
#include "morvex/protocol/api_v1/channels.hpp"

#include <algorithm>

#include "api_v1/generic_channel_name_table.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/protocol/definitions/chip.hpp"

namespace morvex::protocol::api_v1 {
namespace {

// Chips whose channels are internal to the device when the product table does not say.
bool is_internal_chip(std::uint16_t chip_id) { return chip_id == 176 || chip_id == 177 || chip_id == 264; }

}  // namespace

bool find_channel_name(const std::string& product_name, std::uint8_t channel_index, std::string& channel_name) {
    const auto found = product_channel_keys.find(product_name);
    // An unknown product and an index past the end of the product's list both count as misses, and
    // channel_name then keeps whatever it held before.
    if (found == product_channel_keys.end() || channel_index >= found->second.size()) {
        return false;
    }
    channel_name = found->second[channel_index];
    return true;
}

std::string get_channel_name(const std::string& product_name, std::uint8_t channel_index, std::uint16_t chip_id) {
    std::string name;
    if (find_channel_name(product_name, channel_index, name)) {
        return name;
    }
    MORVEX_LOG(warning, "product_name({}), channel_index({}) and chip_id({}) has no API v1 channel name set",
               common::loggable_text(product_name), static_cast<unsigned>(channel_index),
               static_cast<unsigned>(chip_id));
    // The fallback here is get_chip_name, a different function from the get_generic_channel_name
    // used by get_channel_info, so the two lookups can disagree for the same unknown channel.
    return get_chip_name(chip_id);
}

std::string get_generic_channel_name(std::uint16_t chip_id) {
    const auto names = detail::generic_channel_names();
    // A binary search, correct only because the table is ordered by chip id with each id once.
    // lower_bound stops at the first entry whose id is not below chip_id; if that entry's id
    // differs, the id is absent.
    const auto found = std::lower_bound(names.begin(), names.end(), chip_id,
                                        [](const auto& entry, std::uint16_t id) { return entry.chip_id < id; });
    return found != names.end() && found->chip_id == chip_id ? found->name : "unknown";
}

channel_info get_channel_info(const std::string& product_name, std::uint8_t channel_index, std::uint16_t chip_id) {
    const auto found = product_channels.find(product_name);
    if (found != product_channels.end() && channel_index < found->second.size()) {
        return found->second[channel_index];
    }
    const auto generic = get_generic_channel_name(chip_id);
    // Fallback record: name and quantity are both the generic name, internal comes from
    // is_internal_chip, private and removable are false, and the index is the channel index
    // itself.
    return {generic, generic, is_internal_chip(chip_id), false, false, channel_index};
}

void get_channel_info(const std::string& product_name, std::uint8_t channel_index, std::uint16_t chip_id,
                      std::string& name, std::string& quantity, bool& is_internal, bool& is_private,
                      bool& is_removable, std::uint16_t& index) {
    // The out-parameter form, filled field by field from the record form; the strings are moved
    // out of the local copy.
    auto info = get_channel_info(product_name, channel_index, chip_id);
    name = std::move(info.name);
    quantity = std::move(info.quantity);
    is_internal = info.is_internal;
    is_private = info.is_private;
    is_removable = info.is_removable;
    index = info.index;
}

bool find_sku(const std::string& product_name, std::string& sku) {
    const auto found = product_skus.find(product_name);
    if (found == product_skus.end()) {
        return false;
    }
    sku = found->second;
    return true;
}

std::string get_sku(const std::string& product_name) {
    std::string sku;
    // On a miss sku stays empty, so the caller gets an empty string along with the warning.
    if (!find_sku(product_name, sku)) {
        MORVEX_LOG(warning, "unable to get sku for product name({})", common::loggable_text(product_name));
    }
    return sku;
}

}  // namespace morvex::protocol::api_v1
