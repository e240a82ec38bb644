#pragma once

// A user-calibration point: the value as measured (x) and the value it is to become (y).
// NaN in either coordinate marks the point unset.

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace morvex::protocol {

struct point {
    double x{std::numeric_limits<double>::quiet_NaN()};
    double y{std::numeric_limits<double>::quiet_NaN()};

    point() = default;
    point(double x_value, double y_value) : x(x_value), y(y_value) {}

    bool is_valid() const { return x == x && y == y; }
    bool is_invalid() const { return !is_valid(); }
};

// Bitwise comparison of both coordinates: equal NaNs are equal, 0.0 and -0.0 differ.
bool operator==(const point& a, const point& b);
bool operator!=(const point& a, const point& b);

// The user calibration of one channel: points 0, 1 and 2, unset ones anywhere.
using point_array = std::array<point, 3>;

point make_invalid_point();
// The point whose coordinates have exactly these IEEE 754 bit patterns.
point point_from_raw(std::uint64_t x_bits, std::uint64_t y_bits);
std::pair<std::uint64_t, std::uint64_t> point_to_raw(const point& p);

// Decodes the 48-byte calibration block (x0, y0, x1, y1, x2, y2 as little-endian binary64).
// Any other size logs a warning, leaves `points` untouched and returns false.
bool points_from_bytes(const std::vector<std::uint8_t>& bytes, point_array& points);

// {"x": .., "y": ..}, both null when either coordinate is NaN.
nlohmann::json& point_to_json(nlohmann::json& out, const point& p);
nlohmann::json& point_array_to_json(nlohmann::json& out, const point_array& points);
// Strict: "/x" and "/y" are numbers. Otherwise each may also be null.
bool is_valid_point_json(const nlohmann::json& value, bool strict);
// An array of one to three strictly valid points.
bool is_valid_points_json(const nlohmann::json& value);
// The point at "/x" and "/y", or the unset point unless both are numbers.
point point_from_json(const nlohmann::json& value);

}  // namespace morvex::protocol
