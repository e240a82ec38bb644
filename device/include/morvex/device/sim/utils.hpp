#pragma once

// The simulated devices' configuration: the built-in default of the sim devices config and the
// start-up checks of it and of the simulator's other settings.

#include <chrono>

#include <nlohmann/json_fwd.hpp>

namespace morvex::device::sim::utils {

// The two simulated devices the service runs by default, keyed by serial number. Built afresh
// from a fixed text at every call; numbers written with a fraction part are floating.
nlohmann::json default_devices();

// The whole check of the simulator's settings, the devices last. The first failing rule is
// logged at warning and gives false.
bool validate_config(std::chrono::milliseconds manager_interval, std::chrono::milliseconds tick_interval,
                     std::chrono::milliseconds publish_interval, std::chrono::milliseconds noise_slow_period,
                     const nlohmann::json& devices, double noise_fast_ratio);

// The check of the sim devices config alone: an object of serial number -> {"model",
// "channels"}, every real channel of the model with a finite range, a non-negative stddev, a
// period that is a positive multiple of the publish interval and an optional valid "wave".
bool validate_devices(const nlohmann::json& devices, std::chrono::milliseconds publish_interval);

// All four finite, min <= mean <= max and stddev >= 0.
bool is_valid_channel_parameters(double min, double max, double mean, double stddev);

}  // namespace morvex::device::sim::utils
