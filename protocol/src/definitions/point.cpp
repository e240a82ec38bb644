/*
 * Converts calibration points between raw 64-bit patterns, a 48-byte little-endian block and JSON
 * objects with x and y members. Equality compares bit patterns, so identical NaNs compare equal
 * while 0.0 and -0.0 differ. A default-constructed point serves as the invalid point. It is
 * written to JSON as nulls, and point_from_json returns it for any input that fails the strict
 * check.
 */
#include "morvex/protocol/definitions/point.hpp"

#include <bit>
#include <cstddef>

#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"

namespace morvex::protocol {

namespace {

// Room for three x/y pairs of 8-byte doubles: 3 × 16 = 48.
constexpr std::size_t calibration_block_size = 48;

// The little-endian binary64 at `offset`, assembled byte by byte whatever the host's order.
double read_le_double(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // Byte i lands in bits 8i to 8i+7, so bytes 00 00 00 00 00 00 F0 3F give
        // 0x3FF0000000000000, which is 1.0.
        bits |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
    }
    return std::bit_cast<double>(bits);
}

// The member `key` of an object, or nullptr when `value` is no object or lacks it.
const nlohmann::json* member(const nlohmann::json& value, const char* key) {
    // The object check comes first, so arrays, numbers and null give nullptr without any lookup.
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

bool is_number_member(const nlohmann::json& value, const char* key) {
    const auto* m = member(value, key);
    return m != nullptr && m->is_number();
}

bool is_number_or_null_member(const nlohmann::json& value, const char* key) {
    const auto* m = member(value, key);
    // Accepting null lets the output of point_to_json for an invalid point pass the lenient check.
    return m != nullptr && (m->is_number() || m->is_null());
}

}  // namespace

// Comparing raw bits instead of doubles keeps equality consistent with point_from_raw and
// point_to_raw.
bool operator==(const point& a, const point& b) { return point_to_raw(a) == point_to_raw(b); }

bool operator!=(const point& a, const point& b) { return !(a == b); }

point make_invalid_point() { return point{}; }

point point_from_raw(std::uint64_t x_bits, std::uint64_t y_bits) {
    return point{std::bit_cast<double>(x_bits), std::bit_cast<double>(y_bits)};
}

std::pair<std::uint64_t, std::uint64_t> point_to_raw(const point& p) {
    return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y)};
}

bool points_from_bytes(const std::vector<std::uint8_t>& bytes, point_array& points) {
    // The size is checked before any read, so read_le_double stays inside the buffer. On failure,
    // points is left unchanged.
    if (bytes.size() != calibration_block_size) {
        MORVEX_LOG(warning, "invalid data size({}) for points. Expected exactly {}", bytes.size(),
                   calibration_block_size);
        return false;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Point i takes x from offset 16i and y from 16i + 8, so the third point reads offsets 32
        // and 40.
        points[i] = point{read_le_double(bytes, 16 * i), read_le_double(bytes, 16 * i + 8)};
    }
    return true;
}

nlohmann::json& point_to_json(nlohmann::json& out, const point& p) {
    out = nlohmann::json::object();
    if (p.is_invalid()) {
        out["x"] = nullptr;
        out["y"] = nullptr;
    } else {
        out["x"] = p.x;
        out["y"] = p.y;
    }
    return out;
}

nlohmann::json& point_array_to_json(nlohmann::json& out, const point_array& points) {
    out = nlohmann::json::array();
    for (const auto& p : points) {
        nlohmann::json element;
        out.push_back(point_to_json(element, p));
    }
    return out;
}

bool is_valid_point_json(const nlohmann::json& value, bool strict) {
    if (strict) {
        return is_number_member(value, "x") && is_number_member(value, "y");
    }
    return is_number_or_null_member(value, "x") && is_number_or_null_member(value, "y");
}

bool is_valid_points_json(const nlohmann::json& value) {
    // Accepts one to three elements, each checked strictly, so an array holding a null-valued
    // invalid point is rejected.
    if (!value.is_array() || value.empty() || value.size() > 3) {
        return false;
    }
    for (const auto& element : value) {
        if (!is_valid_point_json(element, true)) {
            return false;
        }
    }
    return true;
}

point point_from_json(const nlohmann::json& value) {
    if (!is_valid_point_json(value, true)) {
        return point{};
    }
    // The strict check above guarantees that both members exist and are numbers, so get<double>
    // succeeds.
    return point{value["x"].get<double>(), value["y"].get<double>()};
}

}  // namespace morvex::protocol
