/*
 * Wraps a libusb context and drives its event loop for the registered clients. create_context
 * counts live contexts in a process-wide atomic, and the context's deleter undoes that count.
 * process_events runs each client's pre hook, then handles events until its time budget ends or
 * nothing is in flight, then runs the post hooks and releases deferred handles. shut_down cancels
 * tracked transfers in rounds until none remain or its limit passes, and drops the clients only
 * when nothing is left in flight. A custom event handler, when given, replaces both libusb event
 * handling and cancellation.
 */
#include "morvex/protocol/usb/context.hpp"

#include <sys/time.h>

#include <algorithm>
#include <atomic>

#include <libusb.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/common/utils/scope_guard.hpp"

namespace morvex::protocol::usb {

namespace {

// Counts contexts created by create_context and not yet exited; open_libusb_contexts reads it.
std::atomic<std::size_t> open_contexts{0};

// The longest single wait for events while a shutdown waits for its cancelled transfers.
constexpr std::chrono::microseconds shutdown_events_timeout{10000};

}  // namespace

libusb_context_ptr create_context() {
    libusb_context* raw = nullptr;
    const int result = libusb_init(&raw);
    if (result < 0) {
        MORVEX_LOG(warning, "failed to initialize libusb context with error_name({})", libusb_error_name(result));
        // An empty pointer stands for a failed init; usable() then turns away every later use.
        return {};
    }
    // Incremented only after a successful init, to match the decrement in the deleter.
    ++open_contexts;
    return libusb_context_ptr(raw, [](libusb_context* c) {
        if (c != nullptr) {
            libusb_exit(c);
            --open_contexts;
        }
    });
}

std::size_t open_libusb_contexts() { return open_contexts.load(); }

// If create_context fails, this context holds no libusb context and usable() returns false.
context::context(std::chrono::milliseconds max_duration, std::chrono::microseconds events_timeout)
    : context(max_duration, events_timeout, create_context()) {}

context::context(std::chrono::milliseconds max_duration, std::chrono::microseconds events_timeout,
                 libusb_context_ptr usb_context, event_handler handler)
    : max_duration_(max_duration),
      events_timeout_(events_timeout),
      usb_context_(std::move(usb_context)),
      handler_(std::move(handler)) {}

void context::decrement_active_transfers() {
    // Stays at zero instead of going below it when a decrement has nothing to count.
    if (active_transfers_ > 0) {
        --active_transfers_;
    }
}

void context::transfer_completed() {
    if (in_flight_transfers_ > 0) {
        --in_flight_transfers_;
    }
}

bool context::usable(std::string_view use) {
    if (usb_context_) {
        return true;
    }
    // The warning is logged once per context; later calls fail without logging.
    if (!unusable_reported_) {
        unusable_reported_ = true;
        MORVEX_LOG(warning, "no libusb context: skipping {} and every later use of libusb", use);
    }
    return false;
}

bool context::remove(const void* client) {
    // Only the first matching entry is erased; false means the client was not registered.
    const auto found = std::find_if(clients_.begin(), clients_.end(),
                                    [client](const client_entry& entry) { return entry.client.get() == client; });
    if (found == clients_.end()) {
        return false;
    }
    clients_.erase(found);
    return true;
}

void context::defer_destruction(std::shared_ptr<void> handle) {
    MORVEX_ZONE_SCOPED;
    // Keeps the handle alive until release_deferred runs at the end of the next event pass or
    // shutdown.
    deferred_.push_back(std::move(handle));
}

void context::track(libusb_transfer* transfer) { tracked_.push_back(transfer); }

void context::untrack(libusb_transfer* transfer) {
    const auto found = std::find(tracked_.begin(), tracked_.end(), transfer);
    if (found != tracked_.end()) {
        tracked_.erase(found);
    }
}

int context::handle_events() { return handle_events(events_timeout_); }

int context::handle_events(std::chrono::microseconds timeout) {
    if (handler_) {
        return handler_(timeout);
    }
    timeval tv{};
    // Splits the microseconds into a timeval, so 1500000 becomes 1 second and 500000 microseconds.
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(timeout.count() / 1000000);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>(timeout.count() % 1000000);
    return libusb_handle_events_timeout(usb_context_.get(), &tv);
}

bool context::shut_down(std::chrono::milliseconds limit) {
    MORVEX_ZONE_SCOPED;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A completion may submit a follow-up (the next step of a write): each round cancels what is
    // in flight then, until nothing is.
    while (in_flight_transfers_ != 0 && std::chrono::steady_clock::now() < deadline) {
        if (!handler_ && !usable("libusb transfer cancellation")) {
            break;
        }
        if (!handler_) {
            // Loops over a copy, so any change to tracked_ cannot invalidate the loop.
            for (auto* transfer : std::vector<libusb_transfer*>(tracked_)) {
                // Fails for a transfer that is already completing or cancelled: it completes anyway.
                static_cast<void>(libusb_cancel_transfer(transfer));
            }
        }
        const int r = handle_events(shutdown_events_timeout);
        if (r < 0) {
            MORVEX_LOG(warning, "libusb_handle_events failed: {}", libusb_error_name(r));
            break;
        }
    }
    // Post hooks run even when the loop timed out or failed.
    for (auto& entry : clients_) {
        entry.post_hook();
    }
    release_deferred();
    if (in_flight_transfers_ != 0) {
        // Their completions still reach their clients, which stay registered.
        MORVEX_LOG(warning, "USB transfers still in flight after the stop({})", in_flight_transfers_);
        return false;
    }
    // Clients are dropped only when no transfer is left in flight.
    clients_.clear();
    return true;
}

void context::release_deferred() {
    // Released one by one, in order; a release may defer nothing new, since no pass is running.
    auto released = std::move(deferred_);
    deferred_.clear();
    for (auto& handle : released) {
        handle.reset();
    }
}

bool context::process_events() {
    MORVEX_ZONE_SCOPED;
    const auto deadline = std::chrono::steady_clock::now() + max_duration_;
    bool result = true;
    // The guard pairs the pre hooks with the post hooks and the deferred release; exit_on_leave
    // calls exit on every way out, including the early return on an event error.
    common::scope_guard hooks(
        [this] {
            for (auto& entry : clients_) {
                entry.pre_hook();
            }
        },
        [this] {
            for (auto& entry : clients_) {
                entry.post_hook();
            }
            release_deferred();
        });
    struct exit_on_leave {
        common::scope_guard& guard;
        ~exit_on_leave() { guard.exit(); }
    };
    hooks.enter();
    exit_on_leave leave{hooks};

    bool budget_spent = true;
    while (std::chrono::steady_clock::now() < deadline) {
        // With nothing in flight the loop stops early, and the trace message below is skipped.
        if (in_flight_transfers_ == 0) {
            MORVEX_LOG(debug, "skipping libusb handle events since there is no active transfers");
            budget_spent = false;
            break;
        }
        if (!handler_ && !usable("libusb event handling")) {
            budget_spent = false;
            break;
        }
        const int r = handle_events();
        if (r < 0) {
            MORVEX_LOG(warning, "libusb_handle_events failed: {}", libusb_error_name(r));
            return false;
        }
    }
    // True only when the deadline ended the loop.
    if (budget_spent) {
        MORVEX_LOG(trace, "process event finished, but with some pending transfers({})", active_transfers_);
    }
    return result;
}

}  // namespace morvex::protocol::usb
