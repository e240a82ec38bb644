#pragma once

// The value a JSON pointer names, found without building the pointer's list of tokens: the
// vault looks up every path of every update, and the library's pointer allocates a string per
// token. Pointers with escapes ("~0", "~1") take the library's way.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvex::gateway::vault {

// The value, or null exactly where the library's contains() of that pointer says false (a
// malformed pointer included).
const nlohmann::json* find_path(const nlohmann::json& document, std::string_view pointer);
nlohmann::json* find_path(nlohmann::json& document, std::string_view pointer);
// The same for a pointer without escapes, also noting in passed every value the way goes
// through before the one named (the document first); null, with passed left as it may be, for
// a pointer with escapes, which it does not take.
const nlohmann::json* find_path_noting(const nlohmann::json& document, std::string_view pointer,
                                       std::vector<const nlohmann::json*>& passed);

}  // namespace morvex::gateway::vault
