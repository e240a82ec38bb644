#include "conversion/callendar_van_dusen.hpp"

#include <cmath>

namespace morvex::protocol {

namespace {

// Closed inverse of R0·(1 + A·T + B·T²): its constants are A², -4B and 2B.
constexpr double a_squared = 1.5272464e-5;
constexpr double minus_four_b = 2.32076e-6;
constexpr double two_b = -1.16038e-6;

// The stepped search: walks up from -274 °C in steps of 100 °C, steps back and divides the step
// by ten, eight walks in all; the result is the last grid point whose resistance is not above r.
constexpr double search_start = -274.0;
constexpr double search_limit = 1000.0;
constexpr double first_step = 100.0;
constexpr int search_levels = 9;

std::optional<double> closed_form(double ohms) {
    const double radicand = a_squared + minus_four_b * (1.0 - ohms / pt100_nominal_ohms);
    if (!(radicand >= 0.0)) {
        return std::nullopt;
    }
    const double celsius = (std::sqrt(radicand) - pt100_coefficient_a) / two_b;
    if (!std::isfinite(celsius)) {
        return std::nullopt;
    }
    return celsius;
}

std::optional<double> stepped_search(double ohms) {
    double celsius = search_start;
    double step = first_step;
    for (int budget = search_levels;; step /= 10.0) {
        if (pt100_resistance(celsius) > ohms) {
            return std::nullopt;
        }
        if (--budget == 0) {
            return celsius;
        }
        if (celsius >= search_limit) {
            return std::nullopt;
        }
        while (!(pt100_resistance(celsius) > ohms)) {
            celsius += step;
            if (celsius >= search_limit) {
                return std::nullopt;
            }
        }
        celsius -= step;
    }
}

}  // namespace

double pt100_resistance(double celsius) {
    const double t2 = celsius * celsius;
    double ratio = 1.0 + pt100_coefficient_a * celsius + pt100_coefficient_b * t2;
    if (celsius <= 0.0) {
        ratio += pt100_coefficient_c * (celsius - 100.0) * t2 * celsius;
    }
    return pt100_nominal_ohms * ratio;
}

std::optional<double> pt100_temperature(double ohms) {
    if (ohms > pt100_nominal_ohms) {
        return closed_form(ohms);
    }
    return stepped_search(ohms);
}

}  // namespace morvex::protocol
