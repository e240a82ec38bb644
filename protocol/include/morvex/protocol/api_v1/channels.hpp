#pragma once

// API v1 names and details of a product's channels, looked up in the product table by exact
// product name and channel position, with fallbacks made from the chip id where the table has
// no answer.

#include <cstdint>
#include <string>

#include "morvex/protocol/definitions/products/product_table.hpp"

namespace morvex::protocol::api_v1 {

// The API v1 key at a position; false, leaving channel_name untouched, when there is none.
bool find_channel_name(const std::string& product_name, std::uint8_t channel_index, std::string& channel_name);

// The API v1 key at a position, or (after a warning) the chip's display name.
std::string get_channel_name(const std::string& product_name, std::uint8_t channel_index, std::uint16_t chip_id);

// A short name of the chip's channel; "unknown" for an id without one.
std::string get_generic_channel_name(std::uint16_t chip_id);

// The table entry at a position, or one made from the chip id: its generic name as name and
// quantity, internal for the internal temperature, humidity and dew-point chips.
channel_info get_channel_info(const std::string& product_name, std::uint8_t channel_index, std::uint16_t chip_id);
void get_channel_info(const std::string& product_name, std::uint8_t channel_index, std::uint16_t chip_id,
                      std::string& name, std::string& quantity, bool& is_internal, bool& is_private,
                      bool& is_removable, std::uint16_t& index);

// The part number; false, leaving sku untouched, when the product has none.
bool find_sku(const std::string& product_name, std::string& sku);
// The part number, or (after a warning) an empty string.
std::string get_sku(const std::string& product_name);

}  // namespace morvex::protocol::api_v1
