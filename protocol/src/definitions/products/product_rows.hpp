#pragma once

// The product table as constant rows: one row per product name, pointing at its channel layout
// and chip-id list. Everything here is constant-initialised, so it is complete before any
// dynamic initialisation reads it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvex::protocol::products {

// One channel of a layout, with its API v1 key.
struct channel_row {
    const char* name;
    const char* quantity;
    bool internal;
    bool is_private;
    bool removable;
    std::uint16_t index;
    const char* key;
};

struct product_row {
    const char* name;
    std::span<const channel_row> channels;
    const char* sku;
    std::span<const std::uint16_t> chip_ids;
};

// Every known product, each name once.
std::span<const product_row> product_rows();

}  // namespace morvex::protocol::products
