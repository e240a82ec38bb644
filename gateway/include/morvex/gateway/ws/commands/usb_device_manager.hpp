#pragma once

// The operations of the USB device manager that WebSocket device commands reach. Each returns
// at once; the work runs later on the USB manager's own thread, which only logs its outcome.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::ws::commands {

class usb_device_manager {
public:
    virtual ~usb_device_manager() = default;

    virtual void set_asc_enabled(const std::string& serial, bool enabled) = 0;
    virtual void set_frc_value(const std::string& serial, int value) = 0;
    virtual void set_kz_value(const std::string& serial, int ppm) = 0;
    virtual void clear_all_user_calibration(const std::string& serial) = 0;
    // points: an array of 1 to 3 {"x", "y"} objects, in the unit given by its code.
    virtual void set_user_calibration(const std::string& serial, const std::string& channel,
                                      const nlohmann::json& points, std::uint8_t unit) = 0;
};

}  // namespace morvex::gateway::ws::commands
