#pragma once

// Pieces of the hub manager shared by its source files.

#include <cstdint>
#include <memory>
#include <string>

#include <asio/steady_timer.hpp>

#include "morvex/device/veskonet/manager.hpp"

namespace morvex::device::veskonet {

// host and port as "{}:{}".
std::string client_key(const std::string& host, std::uint16_t port);

// One answer owed to a manual addition: whichever of the identification and the timeout comes
// first answers, the other finds it answered.
struct manager::pending_answer {
    explicit pending_answer(const asio::any_io_executor& executor, reply_function function)
        : timer(executor), reply(std::move(function)) {}

    void finish(bool accepted, const std::string& text) {
        if (answered) {
            return;
        }
        answered = true;
        timer.cancel();
        if (reply) {
            reply(accepted, text);
        }
    }

    asio::steady_timer timer;
    reply_function reply;
    bool answered{false};
};

}  // namespace morvex::device::veskonet
