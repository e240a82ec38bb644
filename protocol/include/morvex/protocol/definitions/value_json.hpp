#pragma once

// JSON forms that the device sources write into device documents: the value object of a
// channel and its user calibration converted to the unit shown.

#include <chrono>

#include <nlohmann/json_fwd.hpp>

#include "morvex/protocol/definitions/point.hpp"
#include "morvex/protocol/definitions/quantity.hpp"
#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol {

// {"error"?, "magnitude", "timestamp", "unit"}; "error" only for errors and unknown types.
nlohmann::json& quantity_to_json(nlohmann::json& out, const quantity& q,
                                 std::chrono::system_clock::time_point timestamp);
// The same object without "timestamp".
nlohmann::json& quantity_to_json(nlohmann::json& out, const quantity& q);

// {"points", "unit"}: the three points in `target`, or, when any does not convert, the input
// points in `source` (with a warning unless `quiet`).
nlohmann::json& points_to_json(nlohmann::json& out, const point_array& points, unit source, unit target,
                               bool quiet);

}  // namespace morvex::protocol
