#pragma once

// Profiling hooks. Zones, plots and lock names compile to nothing; thread naming is real.

#include <string_view>

#define MORVEX_ZONE_SCOPED
#define MORVEX_ZONE_NAMED(name)
#define MORVEX_PLOT(name, value)
// Declares a mutex that a profiler could show under a name.
#define MORVEX_LOCKABLE(type, variable, description) type variable

namespace morvex::common {

// Names the calling thread for the operating system, cut to its first 15 bytes.
void set_thread_name(std::string_view name);

}  // namespace morvex::common
