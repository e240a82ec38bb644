/*
 * Draws uniform values in [0, 1) from pairs of 32-bit Mersenne Twister outputs, and standard
 * normal values from those uniforms by the polar method.
 */
#include "sim/random_draws.hpp"

#include <cmath>

namespace morvex::device::sim::detail {

double uniform_draw(std::mt19937& engine) {
    const double low = static_cast<double>(engine());
    const double high = static_cast<double>(engine());
    // The two outputs form a 64-bit integer divided by 2^64. A double holds only 53 bits, so the
    // result is rounded.
    const double value = (low + high * 4294967296.0) / 18446744073709551616.0;
    // The sum can round up to 2^64.
    return value < 1.0 ? value : std::nextafter(1.0, 0.0);
}

double normal_draw::operator()(std::mt19937& engine) {
    // A kept value is returned without touching the engine, so every second call consumes no
    // engine outputs.
    if (kept_) {
        const double value = *kept_;
        kept_.reset();
        return value;
    }
    double x = 0.0;
    double y = 0.0;
    double s = 0.0;
    // The draw rejects points outside the unit disk, which the method needs, and the origin, where
    // log(s) would be infinite.
    do {
        x = 2.0 * uniform_draw(engine) - 1.0;
        y = 2.0 * uniform_draw(engine) - 1.0;
        s = x * x + y * y;
    } while (s > 1.0 || s == 0.0);
    const double m = std::sqrt(-2.0 * std::log(s) / s);
    // The second normal of the pair is kept for the next call on this object.
    kept_ = x * m;
    return y * m;
}

}  // namespace morvex::device::sim::detail
