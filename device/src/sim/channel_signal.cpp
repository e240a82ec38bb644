/*
 * Turns a simulated channel's JSON settings into a function of elapsed milliseconds: the mean plus
 * a sum of sines, clamped to min and max. The noise uses harmonics of the channel's period in two
 * groups, a slow one set by noise_slow_period and a fast one set by the publication interval. Each
 * group gets random amplitudes and phases from the caller's engine and is scaled to its own
 * standard deviation; an optional wave adds one fixed sine. Harmonics whose period is shorter than
 * two publications are left out.
 */
#include "morvex/device/sim/channel_signal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "sim/random_draws.hpp"

namespace morvex::device::sim::utils {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr double two_pi = 6.283185307179586;
// Harmonics of the fast group, as periods in publication intervals.
constexpr double fast_group_intervals[] = {9.0, 6.0, 4.0};

// round(value), or 1 when that is not above 1; halves round away from zero.
unsigned long harmonic_at_least_one(double value) {
    // For example 30000 / 9000 = 3.33 gives 3, 2.5 gives 3 and 0.4 gives 1.
    const double rounded = std::round(value);
    return rounded > 1.0 ? static_cast<unsigned long>(rounded) : 1UL;
}

// The period in whole milliseconds, as the checks admitted it.
double period_of(const json& channel) {
    return std::trunc(common::json::get_number(channel, "/period", 0.0));
}

// The largest harmonic number whose period spans two publications.
unsigned long nyquist_limit(double period, milliseconds publish_interval) {
    // For a 30000 ms period and a 1000 ms interval the limit is floor(15) = 15; with a 20000 ms
    // interval it is floor(0.75) = 0 and no harmonic is kept.
    const double limit = std::floor(period / (2.0 * static_cast<double>(publish_interval.count())));
    return limit > 0.0 ? static_cast<unsigned long>(limit) : 0UL;
}

// k0, 2 k0, ... noise_harmonics k0. Harmonic numbers only grow along the list, so it ends
// where they pass the limit: those could never be kept.
std::vector<unsigned long> slow_harmonics(double period, milliseconds noise_slow_period,
                                          unsigned long noise_harmonics, unsigned long limit) {
    // With a 30000 ms period, a 60000 ms slow period, three harmonics and a limit of 15, the base
    // rounds 0.5 up to 1 and the list is 1, 2, 3.
    const unsigned long base = harmonic_at_least_one(period / static_cast<double>(noise_slow_period.count()));
    std::vector<unsigned long> list;
    for (unsigned long j = 1; j <= noise_harmonics && base * j <= limit; ++j) {
        list.push_back(base * j);
    }
    return list;
}

std::vector<unsigned long> fast_harmonics(double period, milliseconds publish_interval) {
    std::vector<unsigned long> list;
    for (const double intervals : fast_group_intervals) {
        // With a 30000 ms period and a 1000 ms interval this gives 3, 5 and 8 (30000 / 4000 = 7.5
        // rounds up).
        list.push_back(harmonic_at_least_one(period / (intervals * static_cast<double>(publish_interval.count()))));
    }
    return list;
}

signal_component wave_component(const json& channel) {
    const json wave = common::json::get_object(channel, "/wave", json::object());
    const double amplitude = common::json::get_number(wave, "/amplitude", 0.0);
    const double period = common::json::get_number(wave, "/period", 0.0);
    const double phase = common::json::get_number(wave, "/phase", 0.0);
    return {amplitude, two_pi / period, phase};
}

}  // namespace

void add_noise_harmonics(std::vector<signal_component>& out, const std::vector<unsigned long>& harmonics,
                         unsigned long nyquist_limit, std::mt19937& engine, double period_ms, double target_stddev) {
    if (harmonics.empty()) {
        return;
    }
    detail::normal_draw normal;
    std::vector<signal_component> kept;
    double sum_of_squares = 0.0;
    // Amplitudes fall as 1/j with the position j in the list, not with the harmonic number, and a
    // skipped entry still uses up its position. Only kept entries take draws from the engine, a
    // normal one and then a uniform one.
    for (std::size_t j = 1; j <= harmonics.size(); ++j) {
        const unsigned long k = harmonics[j - 1];
        if (k == 0 || k > nyquist_limit) {
            continue;
        }
        const double z = normal(engine);
        const double phase = two_pi * detail::uniform_draw(engine);
        const double amplitude = z / static_cast<double>(j);
        kept.push_back({amplitude, two_pi * static_cast<double>(k) / period_ms, phase});
        sum_of_squares += amplitude * amplitude;
    }
    // If nothing was kept or every draw was zero, the group is left out instead of dividing by
    // zero below.
    if (!(sum_of_squares > 0.0)) {
        return;
    }
    // The RMS of a sum of sines of distinct frequencies.
    const double rms = std::sqrt(sum_of_squares / 2.0);
    for (auto& component : kept) {
        // For amplitudes 1 and 0.5 the sum of squares is 1.25 and the RMS is sqrt(0.625) = 0.79,
        // so a target of 2 scales both by 2.53.
        component.amplitude *= target_stddev / rms;
        out.push_back(component);
    }
}

std::vector<signal_component> make_signal_components(const json& channel, milliseconds publish_interval,
                                                     unsigned long noise_harmonics, double noise_fast_ratio,
                                                     milliseconds noise_slow_period, std::mt19937& engine) {
    const double period = period_of(channel);
    const double stddev = common::json::get_number(channel, "/stddev", 0.0);
    const unsigned long limit = nyquist_limit(period, publish_interval);
    std::vector<signal_component> components;
    // A stddev of 0 or below adds no noise and takes no draws, so the engine is left unchanged for
    // the next channel. The fast group's target is stddev times noise_fast_ratio.
    if (stddev > 0.0) {
        add_noise_harmonics(components, slow_harmonics(period, noise_slow_period, noise_harmonics, limit), limit,
                            engine, period, stddev);
        add_noise_harmonics(components, fast_harmonics(period, publish_interval), limit, engine, period,
                            stddev * noise_fast_ratio);
    }
    if (channel.is_object() && channel.contains("wave")) {
        components.push_back(wave_component(channel));
    }
    return components;
}

channel_signal make_channel_signal(const json& channel, milliseconds publish_interval, unsigned long noise_harmonics,
                                   double noise_fast_ratio, milliseconds noise_slow_period, std::mt19937& engine) {
    const double min = common::json::get_number(channel, "/min", 0.0);
    const double max = common::json::get_number(channel, "/max", 0.0);
    const double mean = common::json::get_number(channel, "/mean", 0.0);
    auto components =
        make_signal_components(channel, publish_interval, noise_harmonics, noise_fast_ratio, noise_slow_period, engine);
    return [min, max, mean, components = std::move(components)](milliseconds t) {
        const double time = static_cast<double>(t.count());
        double value = mean;
        for (const auto& c : components) {
            value += c.amplitude * std::sin(time * c.angular_frequency + c.phase);
        }
        // The lower bound is applied first, so if min exceeds max the result is max.
        if (min > value) {
            value = min;
        }
        if (max < value) {
            value = max;
        }
        return value;
    };
}

}  // namespace morvex::device::sim::utils
