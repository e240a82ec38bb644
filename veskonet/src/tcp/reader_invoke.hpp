#pragma once

// Calls one response slot of the reader; an exception from the owner's code is logged and stops
// there, so it never reaches the read completion that runs the reader.

#include <fmt/core.h>

#include "morvex/common/utils/run_guarded.hpp"
#include "morvex/veskonet/tcp/response_reader.hpp"

namespace morvex::veskonet::tcp {

template <typename Slot, typename... Args>
void response_reader::invoke(const char* slot_name, const Slot& slot, const Args&... args) {
    if (!slot) {
        return;
    }
    common::run_guarded([&] { return fmt::format("tcp client({}): {} callback", name_, slot_name); },
                        [&] { slot(args...); });
}

}  // namespace morvex::veskonet::tcp
