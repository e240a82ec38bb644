#pragma once

// Runs posted vault work so that no exception reaches the executor's thread.

#include <string>
#include <utility>

#include <fmt/core.h>

#include "morvex/common/utils/run_guarded.hpp"

namespace morvex::gateway::vault {

template <typename Work>
void run_guarded(const char* what, Work&& work) noexcept {
    common::run_guarded([what] { return fmt::format("vault: {}", what); }, std::forward<Work>(work));
}

}  // namespace morvex::gateway::vault
