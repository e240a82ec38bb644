#pragma once

// Names of the status codes that error quantities carry.

#include <array>
#include <cstdint>
#include <string_view>

namespace morvex::protocol {

struct status_entry {
    std::int32_t code;
    std::string_view display_name;
    std::string_view key_name;
};

inline constexpr std::array<status_entry, 9> status_table{{
    {1, "No Data", "NoData"},
    {2, "Saturated", "Saturated"},
    {3, "Sensor Error", "SensorError"},
    {4, "Probe Disconnected", "ProbeDisconnected"},
    {5, "Out Of Range", "OutOfRange"},
    {6, "Invalid Data", "InvalidData"},
    {7, "Sensor Shorted", "SensorShorted"},
    {-1, "Unknown Chip", "UnknownChip"},
    {-2, "Tick", "Tick"},
}};

// What every code without a row reads as, 0 included.
inline constexpr status_entry undefined_status{0, "Undefined Error", "UndefinedError"};

constexpr const status_entry& find_status(std::int32_t code) {
    for (const auto& entry : status_table) {
        if (entry.code == code) {
            return entry;
        }
    }
    return undefined_status;
}

}  // namespace morvex::protocol
