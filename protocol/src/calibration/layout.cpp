/*
 * Lays out where each channel's calibration data sits in the device's calibration record: one
 * calibration_layout per chip id, in channel order. When the first chip is the CO2 concentration
 * one, the simple scheme applies and each record keeps only its chip id. Otherwise a PT100 at
 * channel 0 takes slot 0 and its two bytes. Every channel whose chip is listed in
 * uses_ms5611_calibration then points at the same two six-byte slots, placed right after the PT100
 * slot or at the start.
 */
#include "morvex/protocol/calibration/layout.hpp"

#include "morvex/common/log/log.hpp"

namespace morvex::protocol {

namespace {

constexpr std::uint16_t co2_concentration = 106;
constexpr std::uint16_t pt100 = 18;

// The PT100 current correction: one slot of 2 bytes, slot 0, on channel 0 only.
constexpr calibration_layout pt100_slots{pt100, 1, 2, 0, 0};
constexpr std::uint8_t pt100_bytes = 2;

// The MS5611 coefficients: two slots of 6 bytes, shared by every pressure-sensor channel.
constexpr std::uint8_t ms5611_slot_count = 2;
constexpr std::uint8_t ms5611_slot_size = 6;

bool uses_ms5611_calibration(std::uint16_t chip_id) {
    return chip_id == 21 || chip_id == 22 || chip_id == 190 || chip_id == 191;
}

}  // namespace

bool has_simple_calibration(std::span<const std::uint16_t> chip_ids) {
    if (chip_ids.empty()) {
        MORVEX_LOG(info, "no chip ids provided: skipping...");
        return false;
    }
    // Only the first chip decides; a CO2 concentration chip at any other position does not select
    // the simple scheme.
    return chip_ids.front() == co2_concentration;
}

bool is_simple_calibration_channel(std::uint16_t chip_id) {
    return chip_id == 108 || chip_id == 109 || chip_id == 110 || chip_id == 190;
}

std::vector<calibration_layout> make_calibration_layout(std::span<const std::uint16_t> chip_ids,
                                                        bool simple_calibration) {
    if (chip_ids.empty()) {
        MORVEX_LOG(info, "no chip ids provided: skipping...");
        return {};
    }
    std::vector<calibration_layout> layout;
    layout.reserve(chip_ids.size());
    for (const auto chip_id : chip_ids) {
        // Every other field keeps its default; the simple scheme returns the records in this
        // state.
        layout.push_back({.chip_id = chip_id});
    }
    if (simple_calibration) {
        return layout;
    }
    const bool pt100_first = chip_ids.front() == pt100;
    if (pt100_first) {
        // The whole record is replaced by pt100_slots, whose chip id is the same PT100 id.
        layout.front() = pt100_slots;
    }
    for (std::size_t i = 0; i < layout.size(); ++i) {
        auto& record = layout[i];
        if (uses_ms5611_calibration(record.chip_id)) {
            record.slot_count = ms5611_slot_count;
            record.slot_size = ms5611_slot_size;
            // Example: chip ids {18, 21, 22} give record 0 slot 0 (2 bytes), and records 1 and 2
            // both slots 1 to 2 of 6 bytes from byte offset 2. For {21, 22}, both records start at
            // slot 0, offset 0.
            record.first_slot = pt100_first ? 1 : 0;
            record.byte_offset = pt100_first ? pt100_bytes : 0;
        } else if (record.chip_id == pt100 && i != 0) {
            // A PT100 at any other index gets no slots, only this log.
            MORVEX_LOG(info, "PT100_RTD chip found at index({}) (expected at index 0)", i);
        }
    }
    return layout;
}

}  // namespace morvex::protocol
