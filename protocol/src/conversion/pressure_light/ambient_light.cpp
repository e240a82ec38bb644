// The ambient light sensor: a count scaled by the gain and integration time it was taken with.

#include <array>
#include <optional>

#include "conversion/bytes.hpp"
#include "conversion/outcome.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/protocol/conversion/pressure_light/pressure_light.hpp"

namespace morvex::protocol {

using namespace conversion;

namespace {

// Lux per count at gain x2 and 800 ms; the factors below scale it to the other settings.
constexpr float minimum_step = 0.0042f;

// Gain field x1, x2, x1/8, x1/4.
constexpr std::array<int, 4> gain_factors{2, 1, 16, 8};

struct time_factor {
    std::uint8_t code;
    int factor;
};
// Integration time 100, 200, 400, 800, 50 and 25 ms.
constexpr std::array<time_factor, 6> time_factors{{{0, 8}, {1, 4}, {2, 2}, {3, 1}, {8, 16}, {12, 32}}};

std::optional<int> find_time_factor(std::uint8_t code) {
    for (const auto& entry : time_factors) {
        if (entry.code == code) {
            return entry.factor;
        }
    }
    return std::nullopt;
}

}  // namespace

bool conv_ambient_light(quantity& out, const std::uint8_t* raw, std::uint8_t raw_size) {
    if (!raw_fits(out, unit::lux, raw, raw_size, 4)) {
        return false;
    }
    if (raw[2] >= gain_factors.size()) {
        MORVEX_LOG(trace, "invalid gain factor data");
        return fail(out, unit::lux, status_code::InvalidData);
    }
    const auto time = find_time_factor(raw[3]);
    if (!time) {
        MORVEX_LOG(trace, "invalid it factor data");
        return fail(out, unit::lux, status_code::InvalidData);
    }
    const int gain = gain_factors[raw[2]];
    const std::uint16_t count = bytes::le16(raw, 0);
    const float lux = static_cast<float>(gain) * minimum_step * static_cast<float>(*time) * static_cast<float>(count);
    MORVEX_LOG(debug, "gain: {}, it: {}, steps: {}, minstep: {} and value: {}", gain, *time, count, minimum_step, lux);
    out = make_float_quantity(unit::lux, lux);
    return true;
}

}  // namespace morvex::protocol
