#pragma once

// Names read from the configuration file as they may appear in a log line: cut to a bounded
// length, control bytes written as \xHH.

#include <string>

namespace morvex::device::sim::detail {

std::string loggable(const std::string& text);

}  // namespace morvex::device::sim::detail
