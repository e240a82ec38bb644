#pragma once

// What a hub client keeps of one device attached to its hub: the event that announced it, its
// channels with their latest values, the computed channels derived from them, and the key, name
// and visibility of every channel, worked out once when the device connects.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "morvex/device/handle/spent_patches.hpp"
#include "morvex/protocol/definitions/quantity.hpp"
#include "morvex/protocol/virtual/virtual_channels.hpp"
#include "morvex/veskonet/utils/records.hpp"

namespace morvex::device::veskonet {

// One channel of a hub device as its documents and patches name it.
struct channel_layout {
    std::string key;
    // The key as a JSON Pointer reference token ("~" as "~0", "/" as "~1").
    std::string escaped_key;
    // The patch paths of its value and uncalibrated value.
    std::string value_path;
    std::string uncalibrated_value_path;
    bool internal{false};
    std::uint16_t position{0};
};

struct device_record {
    std::uint64_t connect_word{0};
    morvex::veskonet::responses::device_header_block_payload header{};
    std::vector<std::uint16_t> chip_ids;
    std::vector<morvex::veskonet::responses::device_calpoints_payload> calpoints;
    std::string name;
    // Shared with the updaters, which recompute the virtual values from them.
    protocol::shared_quantities values = std::make_shared<std::vector<protocol::quantity>>();
    std::vector<std::uint16_t> virtual_chip_ids;
    protocol::shared_quantities virtual_values = std::make_shared<std::vector<protocol::quantity>>();
    std::vector<protocol::updater> updaters;
    protocol::shared_quantities uncalibrated_values = std::make_shared<std::vector<protocol::quantity>>();
    protocol::shared_quantities uncalibrated_virtual_values = std::make_shared<std::vector<protocol::quantity>>();
    std::vector<protocol::updater> uncalibrated_updaters;
    // Physical channels first, then the virtual ones, in the order of the two chip-id lists.
    std::vector<channel_layout> channels;
    // The product and exhaustive product documents, built once when the device connects.
    std::shared_ptr<const nlohmann::json> product_documents;
    // Per channel, the "replace" operations of its value and of its uncalibrated value with a
    // null value: copied and filled for every patch, which then needs no lookups.
    std::shared_ptr<const nlohmann::json> patch_operations;
    // The vault hands this device's applied patches back here; the next ones reuse them.
    std::shared_ptr<handle::spent_patches> spent = std::make_shared<handle::spent_patches>();
    // The short channel counts its data blocks came with, each warned about once.
    std::set<std::size_t> short_counts_warned;

    bool calibrated() const;
};

}  // namespace morvex::device::veskonet
