/*
 * Holds one request to keep the host awake, made through a pair of host calls that default to this
 * platform's functions. prevented_ makes prevent and allow idempotent, and the destructor releases
 * a request that is still held.
 */
#include "morvex/common/sleep/sleep_inhibitor.hpp"

#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "sleep/host_sleep.hpp"

namespace morvex::common {

sleep_inhibitor::sleep_inhibitor(const std::string& reason)
    : sleep_inhibitor(reason, {detail::system_prevent_sleep, detail::system_allow_sleep}) {}

sleep_inhibitor::sleep_inhibitor(const std::string& reason, host_calls host)
    : description_(fmt::format("sleep prevented by {}", reason)), host_(std::move(host)) {}

sleep_inhibitor::~sleep_inhibitor() { allow(); }

void sleep_inhibitor::prevent() {
    // A missing or failing host call leaves prevented_ unchanged, so a later call retries. The
    // plot shows 1 while the request is held and 0 after it is released.
    if (prevented_ || !host_.prevent_sleep || !host_.prevent_sleep()) {
        return;
    }
    prevented_ = true;
    MORVEX_LOG(debug, "sleep prevented");
    MORVEX_PLOT(description_.c_str(), 1);
}

void sleep_inhibitor::allow() {
    if (!prevented_ || !host_.allow_sleep || !host_.allow_sleep()) {
        return;
    }
    prevented_ = false;
    MORVEX_LOG(debug, "sleep allowed");
    MORVEX_PLOT(description_.c_str(), 0);
}

}  // namespace morvex::common
