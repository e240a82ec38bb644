/*
 * Creates a uniquely named directory under the system temporary directory for the object's
 * lifetime and removes it, with its contents, on destruction. file_bytes reads a whole file as raw
 * bytes.
 */
#include "morvex/testing/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace morvex::testing {

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvex-test.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX suffix in place, so pattern then names the created directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // Errors are ignored so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace morvex::testing
