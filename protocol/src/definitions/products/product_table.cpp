/*
 * Builds four lookup maps keyed by product name from the constant product rows, one pass over the
 * rows per map, during dynamic initialisation of this file's globals. For any name, the channel
 * vector and the key vector line up position by position.
 */
#include "morvex/protocol/definitions/products/product_table.hpp"

#include "definitions/products/product_rows.hpp"

namespace morvex::protocol {
namespace {

template <typename Value, typename Make>
std::unordered_map<std::string, Value> build(Make make) {
    std::unordered_map<std::string, Value> map;
    for (const auto& row : products::product_rows()) {
        // emplace leaves an existing entry alone, so if a name repeats, the first row wins.
        map.emplace(row.name, make(row));
    }
    return map;
}

std::vector<channel_info> channels_of(const products::product_row& row) {
    std::vector<channel_info> channels;
    channels.reserve(row.channels.size());
    for (const auto& channel : row.channels) {
        // The key is left out here and kept at the same position in product_channel_keys instead.
        channels.push_back({channel.name, channel.quantity, channel.internal, channel.is_private,
                            channel.removable, channel.index});
    }
    return channels;
}

std::vector<std::string> keys_of(const products::product_row& row) {
    std::vector<std::string> keys;
    keys.reserve(row.channels.size());
    for (const auto& channel : row.channels) {
        keys.emplace_back(channel.key);
    }
    return keys;
}

}  // namespace

const std::unordered_map<std::string, std::vector<channel_info>> product_channels =
    build<std::vector<channel_info>>(channels_of);

const std::unordered_map<std::string, std::vector<std::string>> product_channel_keys =
    build<std::vector<std::string>>(keys_of);

const std::unordered_map<std::string, std::string> product_skus =
    build<std::string>([](const products::product_row& row) { return std::string(row.sku); });

const std::unordered_map<std::string, std::vector<std::uint16_t>> product_chip_ids =
    build<std::vector<std::uint16_t>>([](const products::product_row& row) {
        // An empty chip span, such as no_chips, gives an empty vector.
        return std::vector<std::uint16_t>(row.chip_ids.begin(), row.chip_ids.end());
    });

}  // namespace morvex::protocol
