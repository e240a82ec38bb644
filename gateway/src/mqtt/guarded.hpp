#pragma once

// Runs posted MQTT work so that no exception reaches the executor's thread.

#include <exception>
#include <utility>

#include "morvex/common/log/log.hpp"

namespace morvex::gateway::mqtt {

template <typename Work>
void run_guarded(const char* what, Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
    } catch (const std::exception& error) {
        MORVEX_LOG(error, "mqtt manager: {} failed with exception({})", what, error.what());
    } catch (...) {
        MORVEX_LOG(error, "mqtt manager: {} failed with an unexpected exception", what);
    }
}

}  // namespace morvex::gateway::mqtt
