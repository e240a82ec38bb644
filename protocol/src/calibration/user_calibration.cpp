/*
 * Turns up to three user calibration points into the coefficients of a + b·v + c·v² and applies
 * them to a reading. Invalid points are dropped, and the number that remain, kept in order,
 * chooses the fit: one gives an offset, two a line, three a parabola through all three, none
 * value-initialized coefficients. Near-degenerate points only log a warning. Coefficients made
 * non-finite by a zero divisor are caught in apply_calibration, which turns them into an
 * InvalidData error quantity.
 */
#include "morvex/protocol/calibration/user_calibration.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "morvex/common/log/log.hpp"

namespace morvex::protocol {

namespace {

// Absolute, in the unit of the points; a difference of exactly epsilon counts as degenerate.
constexpr double epsilon = 1e-6;

// The first count entries of p are the valid points; the rest are left default.
struct valid_points {
    std::array<point, 3> p;
    int count = 0;
};

// The valid points moved to the front, in their order.
valid_points gather(const std::array<point, 3>& points) {
    valid_points valid;
    for (const auto& candidate : points) {
        if (candidate.is_valid()) {
            valid.p[valid.count++] = candidate;
        }
    }
    return valid;
}

calibration_coefficients offset(const point& p0) {
    // Example: the point (10, 12) gives a = 2 and b = 1, so each reading v becomes v + 2.
    const double a = p0.y - p0.x;
    if (std::fabs(a) <= epsilon) {
        MORVEX_LOG(warning, "Calibration with 1 point: a is approximately zero: {} with epsilon 1e-6", a);
    }
    return {a, 1.0, 0.0};
}

calibration_coefficients line(const point& p0, const point& p1) {
    // Example: (0, 1) and (2, 5) give d = 2, b = 2 and a = 1 - 0·2 = 1, so v becomes 1 + 2v. With
    // d exactly zero, b is infinite or NaN.
    const double d = p1.x - p0.x;
    if (std::fabs(d) <= epsilon) {
        MORVEX_LOG(warning, "Calibration with 2 points: x1 and x0 are nearly identical with epsilon 1e-6");
    }
    const double b = (p1.y - p0.y) / d;
    return {p0.y - p0.x * b, b, 0.0};
}

calibration_coefficients parabola(const point& p0, const point& p1, const point& p2) {
    const double x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    // Zero whenever two x values coincide, and then inv and all three coefficients are non-finite.
    const double denom = (x0 - x2) * (x0 - x1) * (x1 - x2);
    if (std::fabs(denom) <= epsilon) {
        MORVEX_LOG(warning, "Calibration with 3 points: denom is approximately zero with epsilon 1e-6");
    }
    const double inv = 1.0 / denom;
    // Example: (0, 0), (1, 1) and (2, 4) give denom = -2, a = 0, b = 0 and c = 1, that is v².
    const double a = (x0 * x2 * y1 * (x2 - x0) + x1 * x2 * y0 * (x1 - x2) + x0 * x1 * y2 * (x0 - x1)) * inv;
    const double b = (x2 * x2 * (y1 - y0) + x1 * x1 * (y0 - y2) + x0 * x0 * (y2 - y1)) * (-inv);
    const double c = (x2 * (y1 - y0) + x1 * (y0 - y2) + x0 * (y2 - y1)) * inv;
    return {a, b, c};
}

}  // namespace

calibration_coefficients compute_calibration_coefficients(const std::array<point, 3>& points) {
    const auto valid = gather(points);
    switch (valid.count) {
    case 1:
        return offset(valid.p[0]);
    case 2:
        return line(valid.p[0], valid.p[1]);
    case 3:
        return parabola(valid.p[0], valid.p[1], valid.p[2]);
    default:
        return {};
    }
}

void apply_calibration(quantity& out, const quantity& in, const std::array<point, 3>& points) {
    // An error reading passes through unchanged, status included, without the points being looked
    // at.
    if (in.type == value_type::error) {
        out = in;
        return;
    }
    const unit u = in.unit;
    const auto k = compute_calibration_coefficients(points);
    const double v = to_double(in);
    if (!std::isfinite(k.a) || !std::isfinite(k.b) || !std::isfinite(k.c) || !std::isfinite(v)) {
        out = make_error_quantity(u, status_code::InvalidData);
        return;
    }
    // Horner form of a + b·v + c·v²; for example, coefficients {1, 2, 0} and v = 3 give 7.
    const double corrected = (k.c * v + k.b) * v + k.a;
    // The result is stored as a float, so a finite double beyond the float range becomes an
    // OutOfRange error that keeps the input's unit.
    if (!std::isfinite(corrected) || std::fabs(corrected) > std::numeric_limits<float>::max()) {
        out = make_error_quantity(u, status_code::OutOfRange);
        return;
    }
    out = make_float_quantity(u, static_cast<float>(corrected));
}

}  // namespace morvex::protocol
