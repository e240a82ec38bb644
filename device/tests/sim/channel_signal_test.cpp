// The channel signal generator: its random stream, its harmonic tables, the RMS of each noise
// group, the configured wave and the limits of the range.

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/sim/channel_signal.hpp"
#include "morvex/device/sim/utils.hpp"
#include "sim/random_draws.hpp"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using namespace morvex::device::sim::utils;
using morvex::device::sim::detail::normal_draw;
using morvex::device::sim::detail::uniform_draw;

// 2π to double precision; turns harmonic numbers into angular frequencies and uniforms into
// phases.
constexpr double two_pi = 6.283185307179586;
// One publication every 50 ms, so a 30000 ms period holds 600 samples; slow_period is the slow
// noise period passed to every factory call.
const milliseconds publish{50};
const milliseconds slow_period{30000};

// Looks up a channel of the built-in device list; .at throws if the serial or key is absent.
json default_channel(const char* serial, const char* key) {
    return default_devices().at(serial).at("channels").at(key);
}

// The harmonic number of a component of a channel with the given period.
long harmonic_of(const signal_component& c, double period) { return std::lround(c.angular_frequency * period / two_pi); }

std::vector<long> harmonics_of(const std::vector<signal_component>& components, double period) {
    std::vector<long> result;
    for (const auto& c : components) {
        result.push_back(harmonic_of(c, period));
    }
    return result;
}

// Each sine of amplitude a has mean square a²/2 over a whole period and distinct harmonics add no
// cross terms, so the RMS of components [first, last) is sqrt(Σa²/2); two amplitudes of 2 give
// sqrt(4) = 2.
double rms(const std::vector<signal_component>& components, std::size_t first, std::size_t last) {
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        sum += components[i].amplitude * components[i].amplitude;
    }
    return std::sqrt(sum / 2.0);
}

// The RMS about the mean of the signal sampled at every publication over one period.
double sampled_rms(const channel_signal& signal, double mean, long period_ms) {
    // Divides by the number of samples, not that minus one: a 30000 ms period gives 600 samples at
    // t = 0, 50, …, 29950.
    double sum = 0.0;
    long count = 0;
    for (long t = 0; t < period_ms; t += publish.count()) {
        const double d = signal(milliseconds(t)) - mean;
        sum += d * d;
        ++count;
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// Seed 5489 is the default of std::mt19937, so its first two outputs are fixed; uniform_draw must
// consume exactly those two, leaving engine equal to copy.
TEST(random_draws, uniform_takes_two_outputs_low_word_first) {
    std::mt19937 engine;  // the standard seed 5489
    std::mt19937 copy = engine;
    EXPECT_EQ(copy(), 3499211612U);
    EXPECT_EQ(copy(), 581869302U);
    // The low output plus the high output times 2^32, divided by 2^64.
    EXPECT_EQ(uniform_draw(engine), (3499211612.0 + 581869302.0 * 4294967296.0) / 18446744073709551616.0);
    EXPECT_EQ(engine, copy);
}

TEST(random_draws, normal_follows_the_polar_method_and_keeps_its_second_value) {
    // Worked out once outside this code for std::mt19937(1): the Mersenne Twister by its
    // reference definition, each uniform as (u1 + u2 * 2^32) / 2^64, x and y as 2u - 1, and the
    // values y*m, x*m with m = sqrt(-2 ln(s) / s) in 40-digit decimal arithmetic. The first two
    // pairs of that stream fall outside the unit circle and are drawn again.
    const double expected[] = {-0.54974617895544964, -1.4028727091279209, 1.5827522919751402,
                               -1.0451468104420223,  0.25759354129149015, -1.9593945697470032};
    std::mt19937 engine(1);
    normal_draw normal;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_NEAR(normal(engine), expected[i], 1e-15) << i;
    }
    // Three pairs kept and three thrown away: six pairs of uniforms, each of two outputs.
    std::mt19937 counted(1);
    // Twenty-four outputs: 6 pairs × 2 uniforms × 2 outputs.
    counted.discard(24);
    EXPECT_EQ(engine, counted);

    // The second value of a pair is the kept one: nothing is drawn for it.
    std::mt19937 single(1);
    normal_draw once;
    EXPECT_NEAR(once(single), expected[0], 1e-15);
    const std::mt19937 after_pair = single;
    EXPECT_NEAR(once(single), expected[1], 1e-15);
    // The engine did not move during the second call.
    EXPECT_EQ(single, after_pair);

    // A fresh object does not see the value another one kept: it draws a new pair.
    normal_draw other;
    // single already stands after the first accepted pair, so the new object's first value is the
    // first of the next pair, expected[2].
    EXPECT_NEAR(other(single), expected[2], 1e-15);
}

// Both signals draw from one engine in this order, so the pressure values depend on the draws the
// temperature took first.
TEST(channel_signal, a_seed_gives_a_fixed_stream) {
    std::mt19937 engine(20240506);
    const auto temperature =
        make_channel_signal(default_channel("SIM0001", "temperature"), publish, 8, 0.2, slow_period, engine);
    const auto pressure =
        make_channel_signal(default_channel("SIM0002", "atmospheric_pressure"), publish, 8, 0.2, slow_period, engine);
    // Pinned values: the stream is drawn by hand, so they hold with any standard library.
    const double expected_temperature[] = {22.754034209415078, 22.956303801508259, 22.587735102300783, 22.733134776394717};
    const double expected_pressure[] = {101078.25511529847, 101085.73180360267, 100956.62450135584, 101077.2576191738};
    // 12345 × 50 = 617250 ms, far past one 30000 ms period.
    const long times[] = {0, 50, 1000, 12345 * 50};
    for (std::size_t i = 0; i < std::size(times); ++i) {
        EXPECT_DOUBLE_EQ(temperature(milliseconds(times[i])), expected_temperature[i]) << times[i];
        EXPECT_DOUBLE_EQ(pressure(milliseconds(times[i])), expected_pressure[i]) << times[i];
    }
}

TEST(channel_signal, equal_seeds_give_equal_signals_and_evaluation_is_pure) {
    std::mt19937 a(99);
    std::mt19937 b(99);
    const json channel = default_channel("SIM0002", "relative_humidity");
    const auto first = make_channel_signal(channel, publish, 8, 0.2, slow_period, a);
    const auto second = make_channel_signal(channel, publish, 8, 0.2, slow_period, b);
    for (long t = 0; t < 60000; t += 350) {
        EXPECT_EQ(first(milliseconds(t)), second(milliseconds(t)));
        // Calling one signal twice at the same time must give the same value: evaluation draws
        // nothing.
        EXPECT_EQ(first(milliseconds(t)), first(milliseconds(t)));
    }
    // Equal draws leave the two engines in the same state.
    EXPECT_EQ(a, b);
}

TEST(channel_signal, default_temperature_has_its_slow_and_fast_tables) {
    std::mt19937 engine(1);
    const auto components =
        make_signal_components(default_channel("SIM0001", "temperature"), publish, 8, 0.2, slow_period, engine);
    // Eight slow harmonics 1 to 8, then three fast ones; with a period equal to slow_period the
    // slow list starts at 1.
    const std::vector<long> expected{1, 2, 3, 4, 5, 6, 7, 8, 67, 100, 150};
    ASSERT_EQ(harmonics_of(components, 30000), expected);
    // The slow group's RMS is the channel's stddev and the fast group's that times the fast ratio:
    // 0.2 × 2.0 = 0.4.
    EXPECT_NEAR(rms(components, 0, 8), 2.0, 1e-12);
    EXPECT_NEAR(rms(components, 8, 11), 0.4, 1e-12);
}

// One row of the table test: channel period, slow period, number of slow harmonics asked, and the
// expected harmonic numbers in component order.
struct table_case {
    const char* name;
    double period;
    long slow_period_ms;
    unsigned long harmonics;
    std::vector<long> expected;
};

// N, the highest harmonic allowed, is half the publications in a period: 30000 / 50 / 2 = 300, 300
// / 50 / 2 = 3, 1000 / 50 / 2 = 10. The slow list is k0, 2k0, … with k0 = round(period / slow
// period), and multiples above N are dropped.
TEST(channel_signal, harmonic_tables) {
    const table_case cases[] = {
        // round(30000 / 60000) = round(0.5) = 1: halves round away from zero.
        {"slow period 60000", 30000, 60000, 8, {1, 2, 3, 4, 5, 6, 7, 8, 67, 100, 150}},
        {"slow period 10000", 30000, 10000, 8, {3, 6, 9, 12, 15, 18, 21, 24, 67, 100, 150}},
        {"no slow harmonics", 30000, 30000, 0, {67, 100, 150}},
        // N = 3: the slow list passes it after 3; fast round(0.67) and round(1) give 1, round(1.5) 2.
        {"short period", 300, 100, 4, {3, 1, 1, 2}},
        // N = 1: 100 ms spans exactly two publications; every harmonic is at least 1.
        {"two publications", 100, 30000, 8, {1, 1, 1, 1}},
        // k0 = round(2.5) = 3 and N = 10: 3, 6, 9 kept, 12 on cut; fast 2, 3, 5.
        {"limit cuts the slow list", 1000, 400, 8, {3, 6, 9, 2, 3, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A range of ±1000 keeps clamping out of the way; only the harmonic numbers are read.
        json channel = {{"min", -1000}, {"max", 1000}, {"mean", 0}, {"stddev", 1}, {"period", c.period}};
        std::mt19937 engine(3);
        const auto components =
            make_signal_components(channel, publish, c.harmonics, 0.2, milliseconds(c.slow_period_ms), engine);
        EXPECT_EQ(harmonics_of(components, c.period), c.expected);
    }
}

TEST(channel_signal, a_skipped_harmonic_keeps_the_position_of_the_next) {
    std::mt19937 engine(11);
    std::mt19937 copy = engine;
    std::vector<signal_component> out{{9.0, 9.0, 9.0}};
    // Harmonics 0 and 500 lie outside 1..300 and are skipped without a draw, yet 5 keeps its place
    // as the fourth entry: amplitudes are z divided by the place number, 1 and 4, then scaled so
    // the group's RMS is 3. Each kept harmonic draws a normal, then a uniform phase, in list
    // order.
    add_noise_harmonics(out, {2, 0, 500, 5}, 300, engine, 1000.0, 3.0);

    normal_draw normal;
    const double z1 = normal(copy);
    const double phase1 = two_pi * uniform_draw(copy);
    const double z4 = normal(copy);
    const double phase4 = two_pi * uniform_draw(copy);
    const double a1 = z1 / 1.0;
    const double a4 = z4 / 4.0;
    const double scale = 3.0 / std::sqrt((a1 * a1 + a4 * a4) / 2.0);
    ASSERT_EQ(out.size(), 3U);
    // Components are appended; what out already held stays in front.
    EXPECT_EQ(out[0], (signal_component{9.0, 9.0, 9.0}));
    EXPECT_EQ(out[1], (signal_component{a1 * scale, two_pi * 2 / 1000.0, phase1}));
    // Angular frequency is 2π·k over the 1000 ms period.
    EXPECT_EQ(out[2], (signal_component{a4 * scale, two_pi * 5 / 1000.0, phase4}));
    EXPECT_EQ(engine, copy);
}

TEST(channel_signal, an_empty_or_fully_skipped_group_adds_and_draws_nothing) {
    std::mt19937 engine(5);
    const std::mt19937 before = engine;
    std::vector<signal_component> out;
    add_noise_harmonics(out, {}, 300, engine, 1000.0, 1.0);
    // Neither 0 nor 301 lies within 1..300, so nothing is added and the engine is not advanced.
    add_noise_harmonics(out, {0, 301}, 300, engine, 1000.0, 1.0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(engine, before);
}

TEST(channel_signal, each_group_has_its_target_rms) {
    // A range of ±1e6 keeps clamping out, so the RMS over the 600 samples of one period is that of
    // the components alone.
    const json wide = {{"min", -1e6}, {"max", 1e6}, {"mean", 10}, {"stddev", 2.5}, {"period", 30000}};
    {
        SCOPED_TRACE("slow group alone");
        std::mt19937 engine(21);
        const auto signal = make_channel_signal(wide, publish, 8, 0.0, slow_period, engine);
        EXPECT_NEAR(sampled_rms(signal, 10, 30000), 2.5, 1e-9);
    }
    {
        SCOPED_TRACE("fast group alone");
        std::mt19937 engine(22);
        const auto signal = make_channel_signal(wide, publish, 0, 0.2, slow_period, engine);
        EXPECT_NEAR(sampled_rms(signal, 10, 30000), 0.5, 1e-9);
    }
    {
        SCOPED_TRACE("both groups");
        std::mt19937 engine(23);
        const auto signal = make_channel_signal(wide, publish, 8, 0.2, slow_period, engine);
        // Distinct harmonics add in squares: sqrt(2.5² + 0.5²) = sqrt(6.5) ≈ 2.55.
        EXPECT_NEAR(sampled_rms(signal, 10, 30000), std::sqrt(2.5 * 2.5 + 0.5 * 0.5), 1e-9);
    }
}

// A zero ratio keeps the fast draws, so the engine ends where it would with 0.2 and a channel made
// next from it comes out the same.
TEST(channel_signal, a_zero_fast_ratio_still_draws_the_fast_group) {
    const json channel = default_channel("SIM0001", "temperature");
    const json next = default_channel("SIM0002", "relative_humidity");
    std::mt19937 with_ratio(31);
    std::mt19937 without(31);
    make_channel_signal(channel, publish, 8, 0.2, slow_period, with_ratio);
    const auto quiet = make_signal_components(channel, publish, 8, 0.0, slow_period, without);
    ASSERT_EQ(quiet.size(), 11U);
    for (std::size_t i = 8; i < 11; ++i) {
        // The three fast components exist with amplitude 0.
        EXPECT_EQ(quiet[i].amplitude, 0.0);
    }
    EXPECT_EQ(with_ratio, without);
    const auto a = make_channel_signal(next, publish, 8, 0.2, slow_period, with_ratio);
    const auto b = make_channel_signal(next, publish, 8, 0.2, slow_period, without);
    EXPECT_EQ(a(milliseconds(4321)), b(milliseconds(4321)));
}

TEST(channel_signal, without_noise_the_signal_is_its_mean_and_draws_nothing) {
    // First case: stddev 0. Second: 50 ms spans one publication, so no harmonic fits.
    const json cases[] = {
        {{"min", 0}, {"max", 10}, {"mean", 4}, {"stddev", 0}, {"period", 30000}},
        // Below two publications: no harmonic is allowed, even with a stddev.
        {{"min", 0}, {"max", 10}, {"mean", 4}, {"stddev", 3}, {"period", 50}},
    };
    for (const auto& channel : cases) {
        SCOPED_TRACE(channel.dump());
        std::mt19937 engine(41);
        const std::mt19937 before = engine;
        const auto signal = make_channel_signal(channel, publish, 8, 0.2, slow_period, engine);
        // No draw is taken for a channel without noise.
        EXPECT_EQ(engine, before);
        for (long t : {0L, 50L, 777L, 1000000L}) {
            EXPECT_EQ(signal(milliseconds(t)), 4.0);
        }
    }
    std::mt19937 engine(41);
    // A mean above max is clamped: 12 becomes 10.
    const json above = {{"min", 0}, {"max", 10}, {"mean", 12}, {"stddev", 0}, {"period", 50}};
    EXPECT_EQ(make_channel_signal(above, publish, 8, 0.2, slow_period, engine)(milliseconds(0)), 10.0);
}

TEST(channel_signal, values_are_clamped_to_the_range) {
    // A stddev of 10 over a range of ±1 drives the signal past both ends, so clamped values hit -1
    // and 1 exactly.
    const json narrow = {{"min", -1}, {"max", 1}, {"mean", 0}, {"stddev", 10}, {"period", 30000}};
    std::mt19937 engine(51);
    const auto signal = make_channel_signal(narrow, publish, 8, 0.2, slow_period, engine);
    bool reached_min = false;
    bool reached_max = false;
    for (long t = 0; t < 30000; t += 50) {
        const double v = signal(milliseconds(t));
        EXPECT_GE(v, -1.0);
        EXPECT_LE(v, 1.0);
        reached_min = reached_min || v == -1.0;
        reached_max = reached_max || v == 1.0;
    }
    EXPECT_TRUE(reached_min);
    EXPECT_TRUE(reached_max);
}

TEST(channel_signal, the_noise_repeats_with_the_period_and_the_wave_adds_its_sine) {
    const json channel = default_channel("SIM0002", "atmospheric_pressure");
    std::mt19937 engine(61);
    const auto components = make_signal_components(channel, publish, 8, 0.2, slow_period, engine);
    // Eleven noise components and, last, the configured wave with phase 0 and angular frequency 2π
    // over its 600000 ms period.
    ASSERT_EQ(components.size(), 12U);
    EXPECT_EQ(components.back(), (signal_component{800.0, two_pi / 600000.0, 0.0}));

    std::mt19937 same(61);
    const auto signal = make_channel_signal(channel, publish, 8, 0.2, slow_period, same);
    auto wave = [](long t) { return 800.0 * std::sin(static_cast<double>(t) * two_pi / 600000.0); };
    for (long t : {0L, 1234L, 50000L, 299950L}) {
        // The noise repeats every 30000 ms, so a shift of one period changes the value only by the
        // wave's difference.
        const double shift = signal(milliseconds(t + 30000)) - signal(milliseconds(t));
        EXPECT_NEAR(shift, wave(t + 30000) - wave(t), 1e-6) << t;
    }
    // Over one full wave period the signal stays inside the channel's range.
    for (long t = 0; t < 600000; t += 250) {
        const double v = signal(milliseconds(t));
        EXPECT_GE(v, 98000.0);
        EXPECT_LE(v, 103000.0);
    }
}

}  // namespace
