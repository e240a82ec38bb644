#pragma once

// Helpers for the log set-up tests, whose scenarios each run in a child process because the
// logger can be set up only once per process.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvex::testing {

inline const std::string service_pattern = "%^%^[%Y-%m-%d %H:%M:%S.%e] [%l] %v%$%$";

// Sets HOME, or removes it when home is empty.
void set_home(const std::optional<std::string>& home);

// Number of non-overlapping occurrences of part in text.
std::size_t count_of(const std::string& text, const std::string& part);

}  // namespace morvex::testing
