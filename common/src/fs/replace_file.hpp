#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace morvex::common::detail {

// Replaces the file at path (or at the end of its chain of links) with prefix followed by
// content: writes a private temporary file (mode 0600, the old file's owner and group) in the
// same directory, syncs it and renames it over the target; where that cannot be done, writes the
// target in place. Returns an empty text on success, otherwise what failed; the temporary file
// never stays behind.
std::string replace_file(const std::filesystem::path& path, std::string_view prefix, std::string_view content);

}  // namespace morvex::common::detail
