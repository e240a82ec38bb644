/*
 * Runs optional enter and exit callbacks on request. It keeps no state, so each call runs its
 * callback again.
 */
#include "morvex/common/utils/scope_guard.hpp"

#include <utility>

namespace morvex::common {

scope_guard::scope_guard(std::function<void()> on_enter, std::function<void()> on_exit)
    : on_enter_(std::move(on_enter)), on_exit_(std::move(on_exit)) {}

void scope_guard::enter() {
    if (on_enter_) {
        on_enter_();
    }
}

void scope_guard::exit() {
    if (on_exit_) {
        on_exit_();
    }
}

}  // namespace morvex::common
