/*
 * Pairs an enter callback that may refuse with a leave callback that runs only after an accepted
 * enter.
 */
#include "morvex/common/utils/enter_leave_guard.hpp"

#include <utility>

namespace morvex::common {

enter_leave_guard::enter_leave_guard(std::function<bool()> on_enter, std::function<void()> on_leave)
    : on_enter_(std::move(on_enter)), on_leave_(std::move(on_leave)) {}

bool enter_leave_guard::enter() {
    if (on_enter_ && !on_enter_()) {
        return false;
    }
    active_ = true;
    return true;
}

void enter_leave_guard::leave() {
    // A leave without an accepted enter, or a second leave, does nothing.
    if (!active_) {
        return;
    }
    if (on_leave_) {
        on_leave_();
    }
    active_ = false;
}

}  // namespace morvex::common
