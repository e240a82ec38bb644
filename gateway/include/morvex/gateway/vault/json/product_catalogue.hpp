#pragma once

// The shared product definition catalogue: built on first use, kept for the life of the
// process, handed to every caller as a copy of its own.

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::vault {

// A deep copy of the catalogue. The first call builds it; a build that throws leaves nothing
// held, and the next call tries again.
nlohmann::json product_catalogue();

}  // namespace morvex::gateway::vault
