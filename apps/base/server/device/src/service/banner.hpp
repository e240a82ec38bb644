#pragma once

#include <string>
#include <vector>

namespace morvex::server::device {

// The version banner's thirteen lines, for the given executable name.
std::vector<std::string> banner_lines(const std::string& executable_name);

// Logs the banner at info, one line each.
void log_banner(const std::string& executable_name);

}  // namespace morvex::server::device
