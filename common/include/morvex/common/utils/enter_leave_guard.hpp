#pragma once

#include <functional>

namespace morvex::common {

// An entry that may fail and a leaving action that runs only after a successful entry, once.
// An empty entry action counts as a successful entry. Destroying a guard runs neither action.
class enter_leave_guard {
public:
    enter_leave_guard(std::function<bool()> on_enter, std::function<void()> on_leave);

    // False when the entry action refused; the guard then stays as it was.
    bool enter();
    // Runs the leaving action when entered, then clears the entry.
    void leave();
    bool is_active() const { return active_; }

private:
    std::function<bool()> on_enter_;
    std::function<void()> on_leave_;
    bool active_ = false;
};

}  // namespace morvex::common
