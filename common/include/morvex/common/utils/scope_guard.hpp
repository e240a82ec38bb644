#pragma once

#include <functional>

namespace morvex::common {

// A pair of actions run on entering and on leaving a region of code; either may be empty.
// Building, copying or destroying a guard runs neither.
class scope_guard {
public:
    scope_guard(std::function<void()> on_enter, std::function<void()> on_exit);

    void enter();
    void exit();

private:
    std::function<void()> on_enter_;
    std::function<void()> on_exit_;
};

}  // namespace morvex::common
