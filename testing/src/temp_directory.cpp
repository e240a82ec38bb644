/*
 * Creates a unique directory with mkdtemp under the temporary directory and removes it recursively
 * on destruction. A creation failure throws a system_error carrying errno and the pattern.
 */
#include "morvex/testing/temp_directory.hpp"

#include <stdlib.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace morvex::testing {

temp_directory::temp_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvex-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

temp_directory::~temp_directory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, for example when the directory
    // is already gone.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace morvex::testing
