#include "log/log_setup_child.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace morvex::test {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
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

void set_home(const std::optional<std::string>& home) {
    if (home) {
        setenv("HOME", home->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

bool isolated() { return std::getenv("MORVEX_ISOLATE_NET") != nullptr; }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace morvex::test
