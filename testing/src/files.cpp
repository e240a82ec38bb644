/*
 * Small file helpers for tests: read a whole file as bytes or as lines, and write text in place of
 * what was there.
 */
#include "morvex/testing/files.hpp"

#include <fstream>
#include <sstream>

namespace morvex::testing {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened leaves nothing to copy, so the result is an empty string.
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) {
        // Missing parent directories are created first, so writing to a fresh path does not fail.
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace morvex::testing
