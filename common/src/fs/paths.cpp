/*
 * Finds where the configuration lives, either a fixed system directory or one under the user's
 * HOME, and builds the file name inside it from an application name.
 */
#include "morvex/common/fs/paths.hpp"

#include <cstdlib>

namespace morvex::common {

std::optional<std::filesystem::path> config_directory(bool system_wide) {
    if (system_wide) {
        return std::filesystem::path("/etc/morvex");
    }
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, so the result is never the relative path ".config/morvex"
    // resolved against the working directory.
    if (home == nullptr || *home == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(home) / ".config" / "morvex";
}

// For example, app_name "viewer" gives "<directory>/viewer-config.json".
std::filesystem::path config_file(const std::filesystem::path& directory, const std::string& app_name) {
    return directory / (app_name + "-config.json");
}

}  // namespace morvex::common
