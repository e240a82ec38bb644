#pragma once

// Random numbers drawn by hand from the 32-bit Mersenne Twister, so that a seed gives the same
// numbers with any standard library.

#include <optional>
#include <random>

namespace morvex::device::sim::detail {

// A value in [0, 1) from two consecutive outputs u1, u2: (u1 + u2 * 2^32) / 2^64.
double uniform_draw(std::mt19937& engine);

// Standard normal values by Marsaglia's polar method; each pair of uniforms gives two values,
// the second kept for the next draw of the same object.
class normal_draw {
public:
    double operator()(std::mt19937& engine);

private:
    std::optional<double> kept_;
};

}  // namespace morvex::device::sim::detail
