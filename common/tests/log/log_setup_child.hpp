#pragma once

// Helpers for the log set-up tests, whose scenarios each run in a child process because the
// logger can be set up only once per process.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvex::test {

inline const std::string service_pattern = "%^%^[%Y-%m-%d %H:%M:%S.%e] [%l] %v%$%$";

// The whole file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);

// Sets HOME, or removes it when home is empty.
void set_home(const std::optional<std::string>& home);

// Whether this process runs under scripts/isolate.sh, which gives it a private /var/log.
bool isolated();

// Number of non-overlapping occurrences of part in text.
std::size_t count_of(const std::string& text, const std::string& part);

}  // namespace morvex::test
