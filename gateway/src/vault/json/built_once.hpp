#pragma once

// A document built by the first call that needs it and kept for the life of the process.

#include <nlohmann/json.hpp>

namespace morvex::gateway::vault::definitions {

// A copy of the document that build made. The language's thread-safe initialisation of
// function-local statics makes concurrent first callers wait for one build; a build that throws
// leaves nothing held, and the next call builds again. Each build function has a document of
// its own.
template <nlohmann::json (*build)()>
nlohmann::json built_once_copy() {
    static const nlohmann::json held = build();
    return held;
}

}  // namespace morvex::gateway::vault::definitions
