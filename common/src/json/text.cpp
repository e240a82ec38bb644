/*
 * Parses text with parse_bounded and logs a failure unless quiet is set, and dumps a document as
 * text.
 */
#include <nlohmann/json.hpp>

#include "json/bounded_parse.hpp"
#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common::json {

bool parse(const std::string& text, nlohmann::json& out, bool quiet) {
    const auto result = detail::parse_bounded(text, out);
    // When quiet is set, only the outcome is returned.
    if (quiet || result.outcome == detail::parse_outcome::parsed) {
        return result.outcome == detail::parse_outcome::parsed;
    }
    // The text may hold a password, and so may the library's message: length and place only.
    if (result.outcome == detail::parse_outcome::malformed) {
        MORVEX_LOG(warning, "failed to parse json from str of length({}) with error at byte({})", text.size(),
                   result.byte);
    } else {
        MORVEX_LOG(warning, "an unexpected exception was thrown");
    }
    return false;
}

std::string dump(const nlohmann::json& document, int indent) {
    // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing a type_error.
    // Passing false for ensure_ascii keeps other non-ASCII text as it is.
    return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace morvex::common::json
