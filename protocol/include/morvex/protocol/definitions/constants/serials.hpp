#pragma once

// Placeholder serial numbers and the markers in product names and serial numbers.

#include <set>
#include <string>
#include <vector>

namespace morvex::protocol {

// Serials that devices report before they were given a real one.
extern const std::vector<std::string> invalid_serials;
// The same serials as a set, compared byte by byte.
extern const std::set<std::string> invalid_serial_set;

extern const std::string vcp_prefix;
extern const std::string cal_suffix;
extern const std::string sim_prefix;

}  // namespace morvex::protocol
