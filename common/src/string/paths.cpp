#include <filesystem>

#include "morvex/common/string/strings.hpp"

namespace morvex::common {

// The extension comes from the final component only. For "dir/a.tar.gz" it is ".gz", giving
// "dir/a.tar" with the directory kept, or "a.tar" without it.
std::string file_name(const std::string& path, bool keep_directory) {
    const std::filesystem::path parsed(path);
    const std::string extension = parsed.filename().extension().string();
    if (keep_directory) {
        return path.substr(0, path.size() - extension.size());
    }
    const std::string name = parsed.filename().string();
    return name.substr(0, name.size() - extension.size());
}

std::string file_stem(const char* path) {
    // A null path gives an empty name.
    if (path == nullptr) {
        return {};
    }
    return file_name(path, false);
}

}  // namespace morvex::common
