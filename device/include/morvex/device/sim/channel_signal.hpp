#pragma once

// The value of one simulated channel over time: its mean plus a slow and a fast group of sine
// harmonics with random amplitudes and phases, plus an optional configured sine, kept within
// the channel's range. Every random number is drawn while the signal is built; evaluating it is
// a pure function of the time.

#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace morvex::device::sim::utils {

// One sine term: amplitude in the channel's unit, radians per millisecond, radians at time 0.
struct signal_component {
    double amplitude = 0.0;
    double angular_frequency = 0.0;
    double phase = 0.0;

    friend bool operator==(const signal_component&, const signal_component&) = default;
};

using channel_signal = std::function<double(std::chrono::milliseconds)>;

// The components of a checked channel definition: the slow noise group, the fast noise group,
// then the configured wave. Draws from the engine only for noise that is kept.
std::vector<signal_component> make_signal_components(const nlohmann::json& channel,
                                                     std::chrono::milliseconds publish_interval,
                                                     unsigned long noise_harmonics, double noise_fast_ratio,
                                                     std::chrono::milliseconds noise_slow_period,
                                                     std::mt19937& engine);

// The signal of a checked channel definition, limited to its "min" and "max".
channel_signal make_channel_signal(const nlohmann::json& channel, std::chrono::milliseconds publish_interval,
                                   unsigned long noise_harmonics, double noise_fast_ratio,
                                   std::chrono::milliseconds noise_slow_period, std::mt19937& engine);

// Appends one noise group: for the j-th harmonic number k of the list (k within 1 to
// nyquist_limit), a sine of period period_ms / k with a normal amplitude / j and a uniform
// phase, the kept amplitudes then scaled so that the group's RMS is target_stddev.
void add_noise_harmonics(std::vector<signal_component>& out, const std::vector<unsigned long>& harmonics,
                         unsigned long nyquist_limit, std::mt19937& engine, double period_ms, double target_stddev);

}  // namespace morvex::device::sim::utils
