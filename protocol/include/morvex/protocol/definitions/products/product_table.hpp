#pragma once

// The built-in catalogue of product models, keyed by exact product name: the channels of each
// model, their API v1 keys, its part number and its chip ids. Built before main, never changed.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvex::protocol {

// One channel of a model as the catalogue describes it.
struct channel_info {
    std::string name;
    std::string quantity;
    bool is_internal = false;
    bool is_private = false;
    bool is_removable = false;
    std::uint16_t index = 0;

    friend bool operator==(const channel_info&, const channel_info&) = default;
};

extern const std::unordered_map<std::string, std::vector<channel_info>> product_channels;
extern const std::unordered_map<std::string, std::vector<std::string>> product_channel_keys;
extern const std::unordered_map<std::string, std::string> product_skus;
extern const std::unordered_map<std::string, std::vector<std::uint16_t>> product_chip_ids;

}  // namespace morvex::protocol
