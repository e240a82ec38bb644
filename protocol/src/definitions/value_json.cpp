/*
 * Turns quantities and point arrays into JSON objects. A quantity becomes its unit symbol and
 * magnitude, plus an error text for error or unrecognised value types, and optionally a UTC
 * timestamp string. Point arrays first pass through convert_point, and a single failing point
 * sends the whole array out in its original unit.
 */
#include "morvex/protocol/definitions/value_json.hpp"

#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/unit/conversion.hpp"
#include "morvex/protocol/unit/unit.hpp"

namespace morvex::protocol {

namespace {

// UTC with milliseconds: whole seconds rounded down, then the milliseconds and "Z".
std::string utc_timestamp(std::chrono::system_clock::time_point timestamp) {
    // Flooring, not truncating, keeps the millisecond remainder in 0–999 for times before the
    // epoch too; e.g. 12:00:05.250 prints as ...T12:00:05.250Z.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(timestamp);
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(timestamp - seconds).count();
    const std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03d}Z", fmt::gmtime(whole), millis);
}

// Only the three numeric types carry a magnitude, and float32 is widened to double; any other
// type, error included, yields null.
nlohmann::json magnitude_of(const quantity& q) {
    switch (q.type) {
    case value_type::float32:
        return static_cast<double>(q.float_value());
    case value_type::uint32:
        return q.uint32_value();
    case value_type::int32:
        return q.int32_value();
    default:
        return nullptr;
    }
}

}  // namespace

nlohmann::json& quantity_to_json(nlohmann::json& out, const quantity& q) {
    // Assigning a fresh object discards whatever the caller's json held before.
    out = nlohmann::json::object();
    out["unit"] = unit_to_json(q.unit);
    out["magnitude"] = magnitude_of(q);
    if (q.type == value_type::error) {
        // An error quantity keeps its status code in the int32 slot, and that code is written as
        // its name.
        out["error"] = get_status_name(q.int32_value());
    } else if (q.type != value_type::float32 && q.type != value_type::uint32 && q.type != value_type::int32) {
        out["error"] = "unknown quantity type";
    }
    return out;
}

nlohmann::json& quantity_to_json(nlohmann::json& out, const quantity& q,
                                 std::chrono::system_clock::time_point timestamp) {
    quantity_to_json(out, q);
    out["timestamp"] = utc_timestamp(timestamp);
    return out;
}

nlohmann::json& points_to_json(nlohmann::json& out, const point_array& points, unit source, unit target,
                               bool quiet) {
    point_array converted;
    bool all_converted = true;
    // The loop stops at the first point that fails, so later points are never tried.
    for (std::size_t i = 0; i < points.size() && all_converted; ++i) {
        all_converted = convert_point(converted[i], points[i], source, target, quiet);
    }
    if (!all_converted && !quiet) {
        MORVEX_LOG(warning, "unable to convert: passing on unconverted values");
    }
    nlohmann::json array;
    // All or nothing: after one failure every point goes out unconverted and the unit names the
    // source, so values and unit agree.
    point_array_to_json(array, all_converted ? converted : points);
    out = nlohmann::json::object();
    out["points"] = std::move(array);
    out["unit"] = get_unit_symbol(all_converted ? target : source, false, false);
    return out;
}

}  // namespace morvex::protocol
