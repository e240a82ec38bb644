#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"

namespace morvex::common::json::detail {

// The value the pointer names, or nullptr when it does not resolve. Throws the library's
// parse error for a malformed pointer and its other errors (an index beyond 64 bits).
inline const nlohmann::json* find(const nlohmann::json& document, const std::string& pointer) {
    const nlohmann::json::json_pointer parsed(pointer);
    return document.contains(parsed) ? &document.at(parsed) : nullptr;
}

// Runs body and turns the library's errors into the checks' warnings and the fallback.
template <typename Result, typename Body>
Result guarded(Body&& body, Result fallback) noexcept {
    try {
        return body();
    } catch (const nlohmann::json::parse_error& error) {
        MORVEX_LOG(warning, "failed to parse json_pointer with error: ({})", error.what());
    } catch (...) {
        MORVEX_LOG(warning, "an unexpected exception was thrown");
    }
    return fallback;
}

}  // namespace morvex::common::json::detail
