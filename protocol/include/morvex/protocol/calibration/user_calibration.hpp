#pragma once

// Correction of a channel's values by up to three user calibration points, each pairing a value
// as measured (x) with the value it should read (y), through a polynomial of degree 0 to 2.

#include <array>

#include "morvex/protocol/definitions/quantity.hpp"
#include "morvex/protocol/definitions/point.hpp"

namespace morvex::protocol {

// The corrected value of a reading v is (c * v + b) * v + a.
struct calibration_coefficients {
    double a = 0.0;
    double b = 1.0;
    double c = 0.0;
};

// The polynomial through the valid points, taken in their order. Warns when the points are
// degenerate (an offset of about zero, two x too close together) and still returns what it
// computed, which may then be infinite or not a number.
calibration_coefficients compute_calibration_coefficients(const std::array<point, 3>& points);

// Writes `in` corrected by `points` into `out` as a float in `in`'s unit; `out` may be `in`.
// An error quantity passes unchanged. A correction that gives no finite value (degenerate
// points, a non-finite input, a result beyond a float) gives an error quantity instead.
void apply_calibration(quantity& out, const quantity& in, const std::array<point, 3>& points);

}  // namespace morvex::protocol
