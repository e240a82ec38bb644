/*
 * Copies one JSON value onto another while reusing the target's storage where the shapes already
 * match. It descends through objects with the same keys and arrays of the same length, and any
 * other pair is replaced whole.
 */
#include <algorithm>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"

namespace morvex::common::json {

void assign_into(nlohmann::json& target, const nlohmann::json& source) {
    if (target.type() == source.type()) {
        if (source.is_string()) {
            target.get_ref<std::string&>() = source.get_ref<const std::string&>();
            return;
        }
        // Keys are compared pairwise in iteration order and must match one to one. For example,
        // {"a":0,"c":0} against {"a":1,"b":2} differs at the second key and falls through to the
        // whole assignment.
        if (source.is_object()) {
            auto& to = target.get_ref<nlohmann::json::object_t&>();
            const auto& from = source.get_ref<const nlohmann::json::object_t&>();
            const auto same_keys = [](const auto& a, const auto& b) { return a.first == b.first; };
            if (to.size() == from.size() && std::equal(to.begin(), to.end(), from.begin(), same_keys)) {
                auto into = to.begin();
                for (const auto& member : from) {
                    assign_into((into++)->second, member.second);
                }
                return;
            }
        } else if (source.is_array() && target.size() == source.size()) {
            auto& to = target.get_ref<nlohmann::json::array_t&>();
            const auto& from = source.get_ref<const nlohmann::json::array_t&>();
            for (std::size_t i = 0; i < from.size(); ++i) {
                assign_into(to[i], from[i]);
            }
            return;
        }
    }
    target = source;
}

}  // namespace morvex::common::json
