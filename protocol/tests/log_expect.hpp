#pragma once

// Whether a captured log holds a line at a level whose message contains a text.

#include <string>

#include "morvex/testing/log_capture.hpp"

namespace morvex::testing {

inline bool logged(const morvex::testing::log_capture& log, const std::string& level, const std::string& text) {
    for (const std::string& line : log.lines()) {
        if (line.rfind("[" + level + "] ", 0) == 0 && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace morvex::testing
