#pragma once

// The wait for the signals that end the service: SIGINT, SIGTERM and SIGSEGV sent by a process.

#include <functional>
#include <memory>
#include <system_error>

namespace asio {
class io_context;
}

namespace morvex::server::device {

// Turns SIGINT, SIGTERM and a SIGSEGV sent by another process (kill, sigqueue) into one completion
// on the loop. A SIGSEGV raised by a real memory fault is not handed on: the default action is
// restored and the signal raised again, so the process crashes instead of faulting forever.
// The wait is armed once; signals arriving after the first are absorbed while the object lives.
// Destruction gives the signals back the handling they had before.
class termination_signals {
public:
    using handler = std::function<void(const std::error_code& error, int signal_number)>;

    explicit termination_signals(asio::io_context& loop);
    ~termination_signals();
    termination_signals(const termination_signals&) = delete;
    termination_signals& operator=(const termination_signals&) = delete;

    // Starts the one wait; the handler runs on the loop's thread for the first signal only.
    void async_wait(handler on_signal);

private:
    struct impl;
    std::shared_ptr<impl> impl_;
};

}  // namespace morvex::server::device
