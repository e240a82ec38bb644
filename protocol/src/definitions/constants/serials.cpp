#include "morvex/protocol/definitions/constants/serials.hpp"

namespace morvex::protocol {

const std::vector<std::string> invalid_serials = {"000001", "UNDEF", "REDEF"};
// Defined right after the list it is built from.
const std::set<std::string> invalid_serial_set(invalid_serials.begin(), invalid_serials.end());

const std::string vcp_prefix = "VCP-";
const std::string cal_suffix = "-CAL";
const std::string sim_prefix = "SIM";

}  // namespace morvex::protocol
