#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace morvex::common::detail {

// Replaces the file at path with prefix followed by content: writes a private temporary file
// (mode 0600) in the same directory, syncs it and renames it over the target. Returns an empty
// text on success, otherwise what failed; the temporary file never stays behind.
std::string replace_file(const std::filesystem::path& path, std::string_view prefix, std::string_view content);

}  // namespace morvex::common::detail
