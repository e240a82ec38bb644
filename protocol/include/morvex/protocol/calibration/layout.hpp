#pragma once

// Where the factory calibration bytes of each channel of a USB sensor come from, decided from
// the device's chip ids alone.

#include <cstdint>
#include <span>
#include <vector>

namespace morvex::protocol {

// The calibration slots of one channel. A channel takes `slot_count` consecutive slots of
// `slot_size` bytes from `first_slot` on; channels of one run share the same slots.
struct calibration_layout {
    std::uint16_t chip_id = 0;
    std::uint8_t slot_count = 0;
    std::uint8_t slot_size = 0;
    std::uint8_t first_slot = 0;
    std::uint8_t byte_offset = 0;

    bool operator==(const calibration_layout&) const = default;
};

// True when the device reads calibration per channel (its first channel is a CO2
// concentration) instead of from numbered slots.
bool has_simple_calibration(std::span<const std::uint16_t> chip_ids);

// The channels that have their own calibration in the per-channel scheme.
bool is_simple_calibration_channel(std::uint16_t chip_id);

// One record per chip id, in channel order; every slot field is 0 in the per-channel scheme.
std::vector<calibration_layout> make_calibration_layout(std::span<const std::uint16_t> chip_ids,
                                                        bool simple_calibration);

}  // namespace morvex::protocol
