/*
 * Waits on the main loop for the first termination request, either SIGINT or SIGTERM through an
 * asio signal set, or a process-sent SIGSEGV arriving as a byte on the relay pipe. Both waits feed
 * deliver, which passes on only the first completion. The state lives in a shared impl that the
 * completions hold weakly, so destroying the wrapper leaves later completions with nothing to
 * call.
 */
#include "service/termination_signals.hpp"

#include <signal.h>

#include <cerrno>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/signal_set.hpp>

#include "morvex/common/log/log.hpp"
#include "service/segv_relay.hpp"

namespace morvex::server::device {

struct termination_signals::impl {
    explicit impl(asio::io_context& loop) : signals(loop, SIGINT, SIGTERM), relay(loop) {
        const int read_end = segv_relay::install();
        if (read_end < 0) {
            // If install fails, the relay stays closed and only SIGINT and SIGTERM are watched.
            MORVEX_LOG(warning, "unable to watch SIGSEGV: ({})", std::error_code(errno, std::generic_category()).message());
            return;
        }
        relay.assign(read_end);
    }

    // Only an install that succeeded is undone. The stream descriptor then closes the caller-owned
    // read end when it is destroyed.
    ~impl() {
        if (relay.is_open()) {
            segv_relay::uninstall();
        }
    }

    // Hands the first completion of either source to the handler; later ones are dropped, and so
    // is the cancellation that tearing the wait down produces.
    void deliver(const std::error_code& error, int signal_number) {
        // A completion that was not aborted still fires, even with an error, and the handler
        // receives that error.
        if (fired || error == asio::error::operation_aborted) {
            return;
        }
        fired = true;
        if (on_signal) {
            on_signal(error, signal_number);
        }
    }

    asio::signal_set signals;
    asio::posix::stream_descriptor relay;
    char relay_byte = 0;
    bool fired = false;
    handler on_signal;
};

termination_signals::termination_signals(asio::io_context& loop) : impl_(std::make_shared<impl>(loop)) {}

termination_signals::~termination_signals() = default;

// Each call replaces the handler and queues one more wait on each source.
void termination_signals::async_wait(handler on_signal) {
    impl_->on_signal = std::move(on_signal);
    // The completions may outlive this object when the loop runs after its destruction.
    std::weak_ptr<impl> weak = impl_;
    impl_->signals.async_wait([weak](const std::error_code& error, int signal_number) {
        if (auto self = weak.lock()) {
            self->deliver(error, signal_number);
        }
    });
    if (impl_->relay.is_open()) {
        // Any single byte counts as a SIGSEGV request: the byte's value is ignored and SIGSEGV is
        // delivered.
        impl_->relay.async_read_some(asio::buffer(&impl_->relay_byte, 1),
                                     [weak](const std::error_code& error, std::size_t) {
                                         if (auto self = weak.lock()) {
                                             self->deliver(error, SIGSEGV);
                                         }
                                     });
    }
}

}  // namespace morvex::server::device
