#pragma once

#include <filesystem>
#include <string>

namespace morvex::testing {

// A fresh, empty directory under the system's temporary directory for one test, removed with
// everything in it when the object goes.
class temp_directory {
public:
    temp_directory();
    ~temp_directory();
    temp_directory(const temp_directory&) = delete;
    temp_directory& operator=(const temp_directory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace morvex::testing
