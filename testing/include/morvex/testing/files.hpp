#pragma once

// Whole files in and out, for checking what the code under test left behind.

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::testing {

// The whole content of the file as bytes; "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The file's lines without their line ends; none when it cannot be read.
std::vector<std::string> read_lines(const std::filesystem::path& path);

// Replaces the file with text, creating its directory first.
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace morvex::testing
