/*
 * Calls condition repeatedly on a steady clock, sleeping step between tries, and returns true once
 * it holds or false after limit has passed.
 */
#include "morvex/testing/eventually.hpp"

#include <thread>

namespace morvex::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace morvex::testing
