#pragma once

// Waiting in a test for something another thread or process brings about.

#include <chrono>
#include <functional>

namespace morvex::testing {

// Asks condition every step until it holds or limit has passed; true when it held. It is asked
// at least once, however short the limit.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15),
                std::chrono::milliseconds step = std::chrono::milliseconds(50));

}  // namespace morvex::testing
