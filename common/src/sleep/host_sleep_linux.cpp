// Linux has no sleep control here: the request is logged and has no effect.

#include "morvex/common/log/log.hpp"
#include "sleep/host_sleep.hpp"

namespace morvex::common::detail {

bool system_prevent_sleep() {
    MORVEX_LOG(debug, "not implemented yet");
    return false;
}

bool system_allow_sleep() {
    MORVEX_LOG(debug, "not implemented yet");
    return false;
}

}  // namespace morvex::common::detail
