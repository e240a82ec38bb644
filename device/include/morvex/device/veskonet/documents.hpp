#pragma once

// Fixed texts and small helpers of the hub documents.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "morvex/device/handle/vault.hpp"
#include "morvex/device/veskonet/device_record.hpp"
#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::device::veskonet {

inline constexpr const char* vendor_name = "Morvex technologies inc.";
inline constexpr const char* model_suffix = "/v1";
inline constexpr const char* hub_product_word = "LUMIVANE";
// The hub's catalogue part number.
inline constexpr const char* hub_sku = "290100";
inline std::string hub_model() { return std::string(hub_product_word) + model_suffix; }

// A key as a JSON Pointer reference token.
std::string escape_pointer_token(const std::string& key);

// The key, visibility and position of every channel (physical, then virtual) of a device of the
// given model; a model or channel the product table does not name is warned about once, with
// `where` leading the line.
std::vector<channel_layout> make_channel_layout(const std::string& name, const std::vector<std::uint16_t>& chip_ids,
                                                const std::vector<std::uint16_t>& virtual_chip_ids,
                                                const std::string& where);

// The value in the configured default unit of its category.
// The operations of device_record::patch_operations for these channels.
std::shared_ptr<const nlohmann::json> make_patch_operations(const std::vector<channel_layout>& channels);

protocol::quantity to_default_unit(const handle::vault::manager& vault, const protocol::quantity& value);

}  // namespace morvex::device::veskonet
