#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace morvex::common::json::detail {

enum class parse_outcome { parsed, malformed, unexpected };

struct parse_result {
    parse_outcome outcome = parse_outcome::parsed;
    std::size_t byte = 0;  // where a malformed text went wrong
};

// Strict parse of a document from outside, bounded before anything builds, copies or dumps it:
// nesting deeper than max_nesting_depth is malformed, found by a flat scan that never recurses.
// A number too large for a double is kept as an infinity of its sign instead of failing the
// whole text, so a reader can refuse that one value. out changes on success only. Never throws.
parse_result parse_bounded(std::string_view text, nlohmann::json& out);

}  // namespace morvex::common::json::detail
