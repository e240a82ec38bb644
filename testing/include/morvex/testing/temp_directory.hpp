#pragma once

#include <filesystem>

namespace morvex::testing {

// A fresh, empty directory under the system's temporary directory, removed with its contents
// when the object goes.
class temp_directory {
public:
    temp_directory();
    ~temp_directory();
    temp_directory(const temp_directory&) = delete;
    temp_directory& operator=(const temp_directory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace morvex::testing
