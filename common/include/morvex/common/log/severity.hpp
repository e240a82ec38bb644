#pragma once

#include <cstdint>

namespace morvex::common {

// Severity of a log line; the codes are the logger's first five levels.
enum class severity_level : std::int32_t {
    trace = 0,
    debug = 1,
    info = 2,
    warning = 3,
    error = 4,
};

}  // namespace morvex::common
