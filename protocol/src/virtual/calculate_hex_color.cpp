// Hex colour from red, green and blue intensities.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/virtual/calculators.hpp"
#include "virtual/calculator_steps.hpp"

namespace morvex::protocol {

using namespace virtual_channels;

namespace {

// The input's unit is the arbitrary unit; otherwise logs which colour is wrong and gives no data.
bool is_arbitrary(quantity& out, const quantity& input, const char* colour) {
    if (input.unit == unit::arbitrary) {
        return true;
    }
    MORVEX_LOG(debug, "invalid {} unit for hex color calculation: expected {:02X}, got {:02X}", colour,
               unit_code_of(unit::arbitrary), unit_code_of(input.unit));
    out = make_no_data_quantity();
    return false;
}

std::uint32_t component(double value, double largest) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value / largest * 255.0)) & 0xFFU;
}

}  // namespace

void calculate_hex_color(quantity& out, const quantity& red, const quantity& green, const quantity& blue) {
    if (!is_arbitrary(out, red, "red") || !is_arbitrary(out, green, "green") || !is_arbitrary(out, blue, "blue") ||
        !has_value(out, red, "hex color") || !has_value(out, green, "hex color") || !has_value(out, blue, "hex color")) {
        return;
    }
    const double r = to_double(red);
    const double g = to_double(green);
    const double b = to_double(blue);
    const auto usable = [](double v) { return std::isfinite(v) && v >= 0.0; };
    const double largest = std::max({r, g, b});
    // No light at all, or intensities that are negative or not numbers, have no colour.
    if (!usable(r) || !usable(g) || !usable(b) || !(largest > 0.0)) {
        MORVEX_LOG(debug, "hex color calculation has no colour: r={}, g={}, b={}", r, g, b);
        out = make_no_data_quantity();
        return;
    }
    out = make_uint32_quantity(unit::hex_color,
                               (component(r, largest) << 16) | (component(g, largest) << 8) | component(b, largest));
}

}  // namespace morvex::protocol
