#pragma once

// Creating the process logger once at start-up, and moving its level afterwards.

#include <cstdint>
#include <string>

namespace morvex::common {

// Creates the "morvex" logger: a rotating file "<app_name>-log.log" (at most three rotated files
// of max_file_size bytes beside it) in /var/log/morvex when system_wide, else in the per-user log
// directory, plus a colour console sink when console is true; level info, flushed every 100 ms
// and at once for errors. log_file receives the file path once the directory stands.
// Returns true when the logger is in place, now or from an earlier call; on failure prints why
// on standard output and returns false, and a later call tries again.
bool logs_init(const std::string& app_name, const std::string& pattern, bool console, std::uint64_t max_file_size,
               bool system_wide, std::string& log_file);

// Lower the level to debug or trace, or bring it back to info; never make logging less verbose
// when enabling, nor change a debug or trace level when disabling.
void logs_enable_debug(bool enable);
void logs_enable_trace(bool enable);

// Logs a last line and turns the logger off.
void logs_disable();

}  // namespace morvex::common
