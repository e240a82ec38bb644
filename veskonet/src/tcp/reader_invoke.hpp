#pragma once

// Calls one response slot of the reader; an exception from the owner's code is logged and stops
// there, so it never reaches the read completion that runs the reader.

#include <exception>

#include "morvex/common/log/log.hpp"
#include "morvex/veskonet/tcp/response_reader.hpp"

namespace morvex::veskonet::tcp {

template <typename Slot, typename... Args>
void response_reader::invoke(const char* slot_name, const Slot& slot, const Args&... args) {
    if (!slot) {
        return;
    }
    try {
        slot(args...);
    } catch (const std::exception& e) {
        MORVEX_LOG(error, "tcp client({}): {} callback threw: {}", name_, slot_name, e.what());
    } catch (...) {
        MORVEX_LOG(error, "tcp client({}): {} callback threw an unknown exception", name_, slot_name);
    }
}

}  // namespace morvex::veskonet::tcp
