#pragma once

// The one USB context of the service: the libusb context, the count of transfers, the protocol
// clients with their hooks, and the bounded event-processing pass that runs them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

struct libusb_context;
struct libusb_transfer;

namespace morvex::protocol::usb {

using libusb_context_ptr = std::shared_ptr<libusb_context>;

// A new libusb context released with libusb_exit; empty (and a warning) when libusb_init fails.
libusb_context_ptr create_context();
// The libusb contexts that create_context made and that are not yet released with libusb_exit.
// libusb watches for devices coming and going only while the process holds a context, from the
// first one made: a context left open keeps the watch of its time.
std::size_t open_libusb_contexts();

class context : public std::enable_shared_from_this<context> {
public:
    // One round of event handling inside a pass: 0, or a negative libusb error code.
    using event_handler = std::function<int(std::chrono::microseconds timeout)>;

    context(std::chrono::milliseconds max_duration, std::chrono::microseconds events_timeout);
    // Over a given libusb context, which may be empty. A handler, when given, takes the place of
    // libusb's event handling (the transport below the protocol client in tests).
    context(std::chrono::milliseconds max_duration, std::chrono::microseconds events_timeout,
            libusb_context_ptr usb_context, event_handler handler = {});
    context(const context&) = delete;
    context& operator=(const context&) = delete;

    // Makes a client through the factory and registers its pre and post hooks for every pass.
    // Throws std::bad_weak_ptr when this context is not owned through a shared pointer.
    template <typename T, typename Factory>
    std::shared_ptr<T> create(Factory&& factory) {
        auto self = shared_from_this();
        std::shared_ptr<T> client = std::forward<Factory>(factory)(self);
        clients_.push_back(client_entry{[client] { client->pre_process_events(); },
                                        [client] { client->post_process_events(); }, client});
        return client;
    }

    // One pass: every pre hook, libusb events while a transfer is in flight and the budget
    // lasts, every post hook, then the release of what completed. False when event handling failed.
    bool process_events();

    // Keeps an object alive until the end of the current pass.
    void defer_destruction(std::shared_ptr<void> handle);

    // Transfers allocated and not yet freed.
    void increment_active_transfers() { ++active_transfers_; }
    void decrement_active_transfers();
    std::uint64_t active_transfers() const { return active_transfers_; }

    // Transfers submitted and not yet completed: a pass handles events only while there are any.
    void transfer_submitted() { ++in_flight_transfers_; }
    void transfer_completed();
    std::uint64_t in_flight_transfers() const { return in_flight_transfers_; }
    // The libusb transfers in flight, which shut_down cancels.
    void track(libusb_transfer* transfer);
    void untrack(libusb_transfer* transfer);

    // For the owner's stop, outside any pass: cancels every libusb transfer in flight, handles
    // events until all have completed or `limit` has passed, runs every post hook (the delayed
    // closes and stops of the clients), releases what completed and, once nothing is in flight,
    // lets go of every client. What completes then runs its callback like any other completion.
    // False when transfers are left: they keep their clients and this context (with libusb).
    bool shut_down(std::chrono::milliseconds limit);

    libusb_context* usb_context() const { return usb_context_.get(); }
    // Whether libusb may be called. Without a libusb context the first refused use logs one
    // warning naming it; later ones are skipped silently.
    bool usable(std::string_view use);

    std::size_t client_count() const { return clients_.size(); }
    // Lets go of one registered client, so that a client nobody can call any more is freed; must
    // not run inside a pass. False when the client is not registered.
    bool remove(const void* client);
    // Lets go of every registered client, which in turn hold this context: for the owner's
    // shutdown, once no pass runs any more.
    void clear_clients() { clients_.clear(); }

private:
    struct client_entry {
        std::function<void()> pre_hook;
        std::function<void()> post_hook;
        std::shared_ptr<void> client;
    };

    int handle_events();
    int handle_events(std::chrono::microseconds timeout);
    void release_deferred();

    std::chrono::milliseconds max_duration_;
    std::chrono::microseconds events_timeout_;
    std::uint64_t active_transfers_ = 0;
    std::uint64_t in_flight_transfers_ = 0;
    libusb_context_ptr usb_context_;
    event_handler handler_;
    bool unusable_reported_ = false;
    std::vector<client_entry> clients_;
    std::vector<std::shared_ptr<void>> deferred_;
    std::vector<libusb_transfer*> tracked_;
};

}  // namespace morvex::protocol::usb
