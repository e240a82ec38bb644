/*
 * Type checks and typed getters over JSON pointers. all_of_kind resolves each pointer with
 * detail::find and applies a kind predicate, while arrays_of_kind first requires every pointer to
 * name an array and then tests each element. The getters run the matching check first and convert
 * only after it passes, inside detail::guarded, so a wrong kind, a missing value or a library
 * error all give the caller's fallback. is_matching runs the single-kind check for six lists of
 * pointers and logs each path that fails unless quiet is set.
 */
#include "morvex/common/json/checks.hpp"

#include <array>
#include <functional>

#include "json/pointer_lookup.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common::json {
namespace {

using kind_test = bool (*)(const nlohmann::json&);

// Plain functions with no captures, so each one converts to kind_test and can sit in the table
// that is_matching builds.
bool number_kind(const nlohmann::json& value) { return value.is_number(); }
bool boolean_kind(const nlohmann::json& value) { return value.is_boolean(); }
bool string_kind(const nlohmann::json& value) { return value.is_string(); }
bool null_kind(const nlohmann::json& value) { return value.is_null(); }
bool object_kind(const nlohmann::json& value) { return value.is_object(); }
bool array_kind(const nlohmann::json& value) { return value.is_array(); }

// Stops at the first pointer that fails; a malformed pointer ends the check with a warning.
bool all_of_kind(const nlohmann::json& document, const pointers& list, bool allow_missing, kind_test test) {
    // A missing value passes only with allow_missing, and a present one must pass test. Example:
    // on {"a":1} with string_kind, "/a" fails, and "/b" passes only when allow_missing is true. An
    // empty list gives true.
    return detail::guarded(
        [&] {
            for (const auto& pointer : list) {
                const auto* value = detail::find(document, pointer);
                if (value == nullptr ? !allow_missing : !test(*value)) {
                    return false;
                }
            }
            return true;
        },
        false);
}

bool arrays_of_kind(const nlohmann::json& document, const pointers& list, kind_test test) {
    // Every pointer must be present and name an array before any element is looked at. An empty
    // array passes, and so does an empty list.
    if (!is_array(document, list, false)) {
        return false;
    }
    for (const auto& pointer : list) {
        // This takes a copy of the array. The empty fallback only comes back if the lookup fails
        // inside guarded.
        const auto array = get_array(document, pointer, nlohmann::json::array());
        for (const auto& element : array) {
            if (!test(element)) {
                return false;
            }
        }
    }
    return true;
}

// Checks the kind before converting, so get<Result> is never asked for a different kind. guarded
// turns any library error into the fallback.
template <typename Result>
Result get_of_kind(const nlohmann::json& document, const std::string& pointer, const Result& fallback,
                   kind_test test) {
    if (!all_of_kind(document, {pointer}, false, test)) {
        return fallback;
    }
    // find cannot return nullptr here, because all_of_kind was called with allow_missing false and
    // has already passed.
    return detail::guarded([&] { return detail::find(document, pointer)->get<Result>(); }, fallback);
}

// Holds a reference to the caller's list, so it must not outlive the is_matching call that builds
// it.
struct matching_list {
    const pointers& list;
    kind_test test;
    const char* kind;
};

}  // namespace

// The predicate accepts anything, so only the presence of each pointer matters.
bool contains(const nlohmann::json& document, const pointers& list) {
    return all_of_kind(document, list, false, [](const nlohmann::json&) { return true; });
}

bool is_boolean(const nlohmann::json& document, const pointers& list, bool allow_missing) {
    return all_of_kind(document, list, allow_missing, boolean_kind);
}
bool is_string(const nlohmann::json& document, const pointers& list, bool allow_missing) {
    return all_of_kind(document, list, allow_missing, string_kind);
}
bool is_number(const nlohmann::json& document, const pointers& list, bool allow_missing) {
    return all_of_kind(document, list, allow_missing, number_kind);
}
bool is_null(const nlohmann::json& document, const pointers& list, bool allow_missing) {
    return all_of_kind(document, list, allow_missing, null_kind);
}
bool is_object(const nlohmann::json& document, const pointers& list, bool allow_missing) {
    return all_of_kind(document, list, allow_missing, object_kind);
}
bool is_array(const nlohmann::json& document, const pointers& list, bool allow_missing) {
    return all_of_kind(document, list, allow_missing, array_kind);
}

bool is_array_of_booleans(const nlohmann::json& document, const pointers& list) {
    return arrays_of_kind(document, list, boolean_kind);
}
bool is_array_of_strings(const nlohmann::json& document, const pointers& list) {
    return arrays_of_kind(document, list, string_kind);
}
bool is_array_of_numbers(const nlohmann::json& document, const pointers& list) {
    return arrays_of_kind(document, list, number_kind);
}
bool is_array_of_nulls(const nlohmann::json& document, const pointers& list) {
    return arrays_of_kind(document, list, null_kind);
}

bool get_boolean(const nlohmann::json& document, const std::string& pointer, bool fallback) {
    return get_of_kind(document, pointer, fallback, boolean_kind);
}

std::string get_string(const nlohmann::json& document, const std::string& pointer, const std::string& fallback) {
    return get_of_kind(document, pointer, fallback, string_kind);
}

nlohmann::json get_object(const nlohmann::json& document, const std::string& pointer,
                          const nlohmann::json& fallback) {
    return get_of_kind(document, pointer, fallback, object_kind);
}

nlohmann::json get_array(const nlohmann::json& document, const std::string& pointer,
                         const nlohmann::json& fallback) {
    return get_of_kind(document, pointer, fallback, array_kind);
}

std::vector<std::string> get_strings(const nlohmann::json& document, const std::string& pointer,
                                     const std::vector<std::string>& fallback) {
    // A non-array value, or any element that is not a string, gives the fallback. An empty array
    // gives an empty vector.
    if (!is_array_of_strings(document, {pointer})) {
        return fallback;
    }
    return detail::guarded([&] { return detail::find(document, pointer)->get<std::vector<std::string>>(); },
                           fallback);
}

bool is_matching(const nlohmann::json& document, const pointers& booleans, const pointers& strings,
                 const pointers& numbers, const pointers& objects, const pointers& arrays, const pointers& nulls,
                 bool allow_missing, bool quiet) {
    const std::array<matching_list, 6> lists{{{booleans, boolean_kind, "boolean"},
                                              {strings, string_kind, "string"},
                                              {numbers, number_kind, "number"},
                                              {objects, object_kind, "object"},
                                              {arrays, array_kind, "array"},
                                              {nulls, null_kind, "null"}}};
    // Keeps going after a failure, so every bad path is logged instead of only the first one.
    bool result = true;
    for (const auto& entry : lists) {
        for (const auto& pointer : entry.list) {
            // Each pointer is checked on its own, so each warning can name its path. A malformed
            // pointer is still logged by guarded whatever quiet says.
            if (all_of_kind(document, {pointer}, allow_missing, entry.test)) {
                continue;
            }
            result = false;
            if (!quiet) {
                MORVEX_LOG(warning, "is_matching: path '{}' failed {} check", pointer, entry.kind);
            }
        }
    }
    return result;
}

// Escapes one token for a JSON pointer, a character at a time, so an inserted "~0" is never
// escaped again. Example: "a/b~c" becomes "a~1b~0c".
std::string escape_pointer_token(const std::string& token) {
    std::string escaped;
    escaped.reserve(token.size());
    for (char c : token) {
        if (c == '~') {
            escaped += "~0";
        } else if (c == '/') {
            escaped += "~1";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace morvex::common::json
