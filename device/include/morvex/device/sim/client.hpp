#pragma once

// One simulated device: on its own timer (or its owner's) it computes a sample of every channel at each publish
// instant, derives the computed channels and hands the result to the vault as a USB sensor
// would, under the interface tag "usbvesko".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"
#include "morvex/device/sim/channel_signal.hpp"
#include "morvex/protocol/definitions/quantity.hpp"

namespace morvex::common {
class recurrent_timer;
}

namespace morvex::device::sim {

// Always made with std::make_shared and used on its executor only; never copied or moved, since
// its timer and the updaters of its computed channels refer to it.
class client : public std::enable_shared_from_this<client> {
public:
    // Builds the channels and the timer. Throws std::out_of_range for a model the catalogue does
    // not know and the JSON library's out_of_range for a real channel missing from the definition.
    client(const asio::any_io_executor& executor, handle::vault::manager vault, const std::string& serial,
           const nlohmann::json& definition, std::size_t max_number_drifts, std::chrono::milliseconds min_interval,
           std::chrono::milliseconds tick_interval, std::chrono::milliseconds publish_interval,
           double sea_level_pressure, unsigned long noise_harmonics, double noise_fast_ratio,
           std::chrono::milliseconds noise_slow_period);
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Starts the timer with its first tick at the given time; false when already running or the
    // timer refuses.
    bool start(std::chrono::steady_clock::time_point first_tick);
    // Starts without a timer of its own: the owner's timer ticks it through on_owner_tick, the
    // first tick at or after the given time counting as its first. False when already running.
    bool start_on_owner_ticks(std::chrono::steady_clock::time_point first_tick);
    // Stops the timer and withdraws a published device; the sample counter stays.
    void stop();

    // The timer's callback: emits when a publish instant has come.
    void on_tick();
    // The tick with both clocks read by the caller: the publish schedule follows the steady
    // clock, so a change of the wall clock neither freezes nor hurries it; the values carry the
    // wall time.
    void on_tick_at(std::chrono::steady_clock::time_point steady_now, std::chrono::system_clock::time_point wall_now);
    // A tick of the owner's timer, with both clocks read once for all its clients; does nothing
    // unless started by start_on_owner_ticks and its first tick time has come.
    void on_owner_tick(std::chrono::steady_clock::time_point steady_now,
                       std::chrono::system_clock::time_point wall_now);
    // One sample of every channel, added to the vault the first time of a run, patched later.
    void emit_sample(std::chrono::system_clock::time_point now);
    // Started on the owner's ticks: the time from which its next owner tick emits (its first
    // tick time, then its next publish instant). Nothing otherwise.
    std::optional<std::chrono::steady_clock::time_point> next_due() const;

    const std::string& serial() const { return serial_; }
    const std::string& model() const { return model_; }
    const nlohmann::json& definition() const { return definition_; }
    bool is_running() const { return running_; }
    bool runs_on_owner_ticks() const { return running_ && owner_ticks_; }
    bool is_published() const { return published_; }
    std::uint64_t sample_count() const { return sample_counter_; }

private:
    void build_channels(std::size_t max_number_drifts, std::chrono::milliseconds min_interval);
    nlohmann::json channel_values(std::chrono::system_clock::time_point now) const;
    // The quantity of one channel of the patches.
    const protocol::quantity& quantity_of(std::size_t slot) const;
    // The device and exhaustive device patches of the current values, built straight from the
    // quantities, each value converted to JSON once.
    // Patches the vault gave back are written over instead, when they are this client's.
    void build_patches(std::chrono::system_clock::time_point now, nlohmann::json& device_patch,
                       nlohmann::json& exhaustive_device_patch) const;
    // Writes the current values into patches made by build_patches; false when they are not.
    bool refill_patches(const std::string& timestamp, nlohmann::json& device_patch,
                        nlohmann::json& exhaustive_device_patch) const;
    void advance_schedule(std::chrono::steady_clock::time_point now);

    asio::any_io_executor executor_;
    handle::vault::manager vault_;
    // The vault hands this device's applied patches back here; the next ones reuse them.
    std::shared_ptr<handle::spent_patches> spent_ = std::make_shared<handle::spent_patches>();
    std::string serial_;
    nlohmann::json definition_;
    std::string model_;
    std::chrono::milliseconds tick_interval_;
    std::chrono::milliseconds publish_interval_;
    double sea_level_pressure_;
    unsigned long noise_harmonics_;
    double noise_fast_ratio_;
    std::chrono::milliseconds noise_slow_period_;
    std::shared_ptr<common::recurrent_timer> timer_;
    bool running_ = false;
    bool published_ = false;
    // Ticked by the owner's timer from first_tick_ on, in place of its own.
    bool owner_ticks_ = false;
    std::chrono::steady_clock::time_point first_tick_{};
    std::optional<std::chrono::steady_clock::time_point> next_publish_;
    std::mt19937 engine_;

    std::vector<std::string> keys_;
    std::vector<std::uint16_t> chip_ids_;
    std::vector<utils::channel_signal> signals_;
    std::uint64_t sample_counter_ = 0;
    std::shared_ptr<std::vector<protocol::quantity>> values_;
    std::vector<bool> flags_;

    std::vector<std::string> virtual_names_;
    std::vector<std::uint16_t> virtual_chip_ids_;
    std::vector<bool> virtual_flags_;
    std::shared_ptr<std::vector<protocol::quantity>> virtual_values_;
    std::vector<std::function<void()>> updaters_;

    // What the value patches replace, in channel order, with their paths made once: a channel
    // of values_ (virtual false) or of virtual_values_.
    struct patch_slot {
        bool virtual_channel;
        std::size_t index;
        std::string value_path;
        std::string uncalibrated_value_path;
    };
    std::vector<patch_slot> patch_slots_;
};

}  // namespace morvex::device::sim
