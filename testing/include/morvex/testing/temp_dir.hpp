#pragma once

#include <filesystem>
#include <string>

namespace morvex::testing {

// A fresh, empty directory for one test, removed with everything in it afterwards.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole content of a file as bytes; empty when it cannot be read.
std::string file_bytes(const std::filesystem::path& path);

}  // namespace morvex::testing
