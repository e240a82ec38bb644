/*
 * Environment and text helpers for log set-up scenarios that run in child processes.
 */
#include "log/log_setup_child.hpp"

#include <cstdlib>

namespace morvex::testing {

void set_home(const std::optional<std::string>& home) {
    if (home) {
        setenv("HOME", home->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The empty-part guard makes the result 0, since find("") matches at the same position
    // forever.
    for (auto at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace morvex::testing
