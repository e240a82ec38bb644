#include "morvex/common/log/log.hpp"
#include "morvex/common/log/log_setup.hpp"

#include <spdlog/logger.h>

namespace morvex::common {
namespace {

// Sets level and logs "<name> logging enabled|disabled" when the current level allows it.
void switch_level(const char* name, bool enable, spdlog::level::level_enum enabled_level) {
    spdlog::logger* logger = get_logger().get();
    if (logger == nullptr) {
        return;
    }
    const auto current = logger->level();
    // Enabling never makes logging less verbose; disabling never touches debug or trace.
    const bool acts = enable ? current >= enabled_level : current >= spdlog::level::info;
    if (!acts) {
        return;
    }
    logger->set_level(enable ? enabled_level : spdlog::level::info);
    MORVEX_LOG(info, "{} logging {}", name, enable ? "enabled" : "disabled");
}

}  // namespace

void logs_enable_debug(bool enable) { switch_level("debug", enable, spdlog::level::debug); }

void logs_enable_trace(bool enable) { switch_level("trace", enable, spdlog::level::trace); }

void logs_disable() {
    spdlog::logger* logger = get_logger().get();
    if (logger == nullptr) {
        return;
    }
    MORVEX_LOG(info, "logging disabled");
    logger->set_level(spdlog::level::off);
}

}  // namespace morvex::common
