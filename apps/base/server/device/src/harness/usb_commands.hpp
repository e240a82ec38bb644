/*
 * Adapts the USB manager to the WebSocket command interface so that device commands reach it.
 */
#pragma once

// The USB manager as the target of the WebSocket device commands.

#include <memory>

#include "morvex/device/usb/manager.hpp"
#include "morvex/gateway/ws/commands/usb_device_manager.hpp"

namespace morvex::server::device {

// Each override forwards to the USB manager's method of the same name, passing its arguments
// unchanged and returning nothing.
class usb_commands final : public gateway::ws::commands::usb_device_manager {
public:
    // The target must be non-null, since the calls dereference it unchecked. Holding a shared
    // pointer keeps the USB manager alive as long as this adapter lives.
    explicit usb_commands(std::shared_ptr<morvex::device::usb::manager> target) : target_(std::move(target)) {}

    void set_asc_enabled(const std::string& serial, bool enabled) override { target_->set_asc_enabled(serial, enabled); }
    void set_frc_value(const std::string& serial, int value) override { target_->set_frc_value(serial, value); }
    void set_kz_value(const std::string& serial, int ppm) override { target_->set_kz_value(serial, ppm); }
    void clear_all_user_calibration(const std::string& serial) override {
        target_->clear_all_user_calibration(serial);
    }
    void set_user_calibration(const std::string& serial, const std::string& channel, const nlohmann::json& points,
                              std::uint8_t unit) override {
        target_->set_user_calibration(serial, channel, points, unit);
    }

private:
    std::shared_ptr<morvex::device::usb::manager> target_;
};

}  // namespace morvex::server::device
