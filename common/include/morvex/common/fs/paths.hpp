#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace morvex::common {

// "/etc/morvex" when system_wide; otherwise ".config/morvex" under HOME. Without a usable
// HOME (unset or empty) there is no per-user directory: none is returned, and callers treat
// it as absent rather than fall back to a shared directory where another user could plant
// files. Neither creates nor examines the directory.
std::optional<std::filesystem::path> config_directory(bool system_wide);

// The directory joined with app_name followed by "-config.json".
std::filesystem::path config_file(const std::filesystem::path& directory, const std::string& app_name);

}  // namespace morvex::common
