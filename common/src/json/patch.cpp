/*
 * Applies JSON patches and replaces a key wherever it sits below the top level. Both functions
 * take the document by const reference and return a new document. When a patch is refused or
 * fails, the input comes back unchanged.
 */
#include <regex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common::json {

nlohmann::json apply_patch(const nlohmann::json& document, const nlohmann::json& patch, bool quiet) {
    // An operation list must be an array; anything else returns the document untouched.
    if (!patch.is_array()) {
        if (!quiet) {
            MORVEX_LOG(warning, "patch must be an array");
        }
        return document;
    }
    try {
        // The library patches a copy, so a failing operation leaves nothing half applied.
        return document.patch(patch);
    } catch (const nlohmann::json::parse_error& error) {
        if (!quiet) {
            MORVEX_LOG(warning, "failed to apply json patch with parse error: ({})", error.what());
        }
    } catch (const nlohmann::json::out_of_range& error) {
        if (!quiet) {
            MORVEX_LOG(warning, "failed to apply json patch with out of range error: ({})", error.what());
        }
    } catch (...) {
        if (!quiet) {
            MORVEX_LOG(warning, "an unexpected exception was thrown while applying json patch");
        }
    }
    return document;
}

nlohmann::json replace_key_everywhere(const nlohmann::json& document, const std::string& key,
                                      const nlohmann::json& value) {
    // An empty document or an empty key is returned as it is.
    if (document.empty() || key.empty()) {
        return document;
    }
    // flatten maps the pointer of each leaf to that leaf's value, so every match can be found by
    // matching keys as text.
    auto flat = document.flatten();
    // The pattern requires at least one token before the key. "/a/k/x" matches key "k"; "/k" does
    // not.
    const std::regex below_top(fmt::format("/.*/{}(/.*|$)", key), std::regex::ECMAScript);
    std::vector<std::string> removed;
    std::vector<std::string> replaced;
    for (const auto& item : flat.items()) {
        if (std::regex_match(item.key(), below_top)) {
            removed.push_back(item.key());
            // Cuts the pointer just after the first place key's text appears. Example: key "b"
            // turns "/a/b/c" into "/a/b".
            replaced.push_back(item.key().substr(0, item.key().find(key) + key.size()));
        }
    }
    // All erases run before any set, because a replaced pointer can equal a removed one. For
    // "/a/b" with key "b", setting first and then erasing would delete the new value.
    for (const auto& pointer : removed) {
        flat.erase(pointer);
    }
    for (const auto& pointer : replaced) {
        flat[pointer] = value;
    }
    return flat.unflatten();
}

}  // namespace morvex::common::json
