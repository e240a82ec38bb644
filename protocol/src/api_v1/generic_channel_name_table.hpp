#pragma once

// Short channel names by chip id, for channels the product table does not describe.

#include <cstdint>
#include <span>

namespace morvex::protocol::api_v1::detail {

struct generic_channel_name {
    std::uint16_t chip_id;
    const char* name;
};

// Ordered by chip id, each id once.
std::span<const generic_channel_name> generic_channel_names();

}  // namespace morvex::protocol::api_v1::detail
