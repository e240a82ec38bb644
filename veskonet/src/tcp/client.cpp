/*
 * Runs one TCP connection to a veskonet hub. start resolves the host, connects and then reads in a
 * loop, copying the received bytes into the buffers that reader_ hands out and calling consume as
 * each one fills. Two counters guard against late completions: attempt_ rises on each start and
 * stop, so a pending resolve or connect of an abandoned attempt drops out, and connection_ rises
 * on each connect, so reads of an earlier connection are ignored. The handlers capture
 * shared_from_this, so the client must be owned by a shared_ptr before start is called.
 */
#include "morvex/veskonet/tcp/client.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include <pthread.h>

#include <asio/connect.hpp>

#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/common/utils/run_guarded.hpp"

namespace morvex::veskonet::tcp {

namespace {

// asio runs the name look-ups of an execution context on a thread of its own, started by the
// first async_resolve, and a new thread takes the name of the thread that starts it: the calling
// thread carries the look-up thread's name for the length of the call.
class named_for_resolve {
public:
    named_for_resolve() {
        // When reading the current name fails, saved_ok_ stays false and the destructor leaves the
        // look-up thread's name in place.
        saved_ok_ = pthread_getname_np(pthread_self(), saved_, sizeof(saved_)) == 0;
        common::set_thread_name(client::lookup_thread_name);
    }
    ~named_for_resolve() {
        if (saved_ok_) {
            common::set_thread_name(saved_);
        }
    }
    named_for_resolve(const named_for_resolve&) = delete;
    named_for_resolve& operator=(const named_for_resolve&) = delete;

private:
    // 16 bytes is the Linux thread-name limit, terminating NUL included.
    char saved_[16]{};
    bool saved_ok_{false};
};

}  // namespace

// Members are initialized in declaration order, not list order: name_ uses host_ and port_,
// reader_ uses name_, and socket_ and write_timer_ use executor_, so those must be declared first.
// For example, "hub.local" and port 5000 give the name "hub.local:5000".
client::client(asio::any_io_executor executor, std::string host, std::uint16_t port)
    : executor_(std::move(executor)),
      socket_(executor_),
      host_(std::move(host)),
      port_(port),
      name_(fmt::format("{}:{}", host_, port_)),
      reader_(name_),
      write_timer_(executor_) {}

// When the client is still connected, stop runs the disconnect callback from inside the
// destructor.
client::~client() { stop(); }

// A null callback is refused with a warning and the slot keeps its previous callback. Response
// slots are stored straight into reader_.callbacks.
#define MORVEX_VESKONET_SETTER(slot, member, type)                                                 \
    void client::set_##slot##_callback(type callback) {                                            \
        if (!callback) {                                                                           \
            MORVEX_LOG(warning, "tcp client({}): " #slot " callback is nullptr", name_);           \
            return;                                                                                \
        }                                                                                          \
        member = std::move(callback);                                                              \
    }

MORVEX_VESKONET_SETTER(connect, connect_, event_callback)
MORVEX_VESKONET_SETTER(disconnect, disconnect_, event_callback)
MORVEX_VESKONET_SETTER(hello_sent, hello_sent_, event_callback)
MORVEX_VESKONET_SETTER(align_sent, align_sent_, event_callback)
MORVEX_VESKONET_SETTER(list_sent, list_sent_, event_callback)
MORVEX_VESKONET_SETTER(data_sent, data_sent_, event_callback)
MORVEX_VESKONET_SETTER(poll_sent, poll_sent_, event_callback)
MORVEX_VESKONET_SETTER(ping_sent, ping_sent_, event_callback)
MORVEX_VESKONET_SETTER(subscribe_sent, subscribe_sent_, event_callback)
MORVEX_VESKONET_SETTER(unsubscribe_sent, unsubscribe_sent_, event_callback)
MORVEX_VESKONET_SETTER(hello_response, reader_.callbacks.hello_response, hello_response_callback)
MORVEX_VESKONET_SETTER(list_response, reader_.callbacks.list_response, list_response_callback)
MORVEX_VESKONET_SETTER(data_response, reader_.callbacks.data_response, data_response_callback)
MORVEX_VESKONET_SETTER(subscribe_response, reader_.callbacks.subscribe_response, subscribe_response_callback)
MORVEX_VESKONET_SETTER(unsubscribe_response, reader_.callbacks.unsubscribe_response, unsubscribe_response_callback)
MORVEX_VESKONET_SETTER(device_connect, reader_.callbacks.device_connect, device_connect_callback)
MORVEX_VESKONET_SETTER(device_disconnect, reader_.callbacks.device_disconnect, device_disconnect_callback)
MORVEX_VESKONET_SETTER(pong, reader_.callbacks.pong, event_callback)

#undef MORVEX_VESKONET_SETTER

void client::set_write_limits(std::size_t max_queued_requests, std::chrono::milliseconds write_timeout) {
    max_queued_ = max_queued_requests;
    write_timeout_ = write_timeout;
}

void client::invoke(const char* slot_name, const event_callback& slot) {
    if (!slot) {
        return;
    }
    // The lambda builds the label only when run_guarded asks for it, rather than formatting it on
    // every call.
    common::run_guarded([&] { return fmt::format("tcp client({}): {} callback", name_, slot_name); }, slot);
}

void client::start() {
    const std::uint64_t attempt = ++attempt_;
    // The handler holds its own copy of the resolver pointer, which keeps the resolver alive even
    // after stop resets resolver_.
    resolver_ = std::make_shared<asio::ip::tcp::resolver>(executor_);
    // The guard must be alive during the async_resolve call itself, because that call may start
    // the look-up thread; the old name comes back when start returns.
    const named_for_resolve naming;
    resolver_->async_resolve(host_, std::to_string(port_), asio::ip::resolver_base::flags(),
                             [this, self = shared_from_this(), resolver = resolver_, attempt](
                                 const asio::error_code& error, asio::ip::tcp::resolver::results_type endpoints) {
                                 on_resolved(attempt, error, endpoints);
                             });
}

void client::on_resolved(std::uint64_t attempt, const asio::error_code& error,
                         const asio::ip::tcp::resolver::results_type& endpoints) {
    if (attempt != attempt_) {
        // Stopped (or started again) meanwhile: this attempt must not connect.
        MORVEX_LOG(debug, "tcp client({}): resolve abandoned after stop", name_);
        return;
    }
    resolver_.reset();
    if (error) {
        MORVEX_LOG(warning, "tcp client({}): resolve failed: {}", name_, error.message());
        // A failed resolve reports disconnect even though no connection existed; connected_ stays
        // false.
        invoke("disconnect", disconnect_);
        return;
    }
    // async_connect tries the resolved endpoints one by one until one connects.
    asio::async_connect(socket_, endpoints,
                        [this, self = shared_from_this(), attempt](const asio::error_code& connect_error,
                                                                   const asio::ip::tcp::endpoint& peer) {
                            on_connected(attempt, connect_error, peer);
                        });
}

void client::on_connected(std::uint64_t attempt, const asio::error_code& error, const asio::ip::tcp::endpoint& peer) {
    if (attempt != attempt_) {
        MORVEX_LOG(debug, "tcp client({}): connect abandoned after stop", name_);
        return;
    }
    if (error) {
        MORVEX_LOG(warning, "tcp client({}): connect failed: {}", name_, error.message());
        invoke("disconnect", disconnect_);
        return;
    }
    connected_ = true;
    // Raising connection_ makes any read of an earlier connection that is still pending ignore its
    // result.
    ++connection_;
    received_begin_ = received_end_ = piece_filled_ = 0;
    peer_address_ = peer.address().to_string();
    asio::error_code local_error;
    const auto local = socket_.local_endpoint(local_error);
    // When the local endpoint can't be read, the local address is left empty and the connect still
    // succeeds.
    local_address_ = local_error ? std::string() : local.address().to_string();
    MORVEX_LOG(info, "tcp client({}): connected - asked({}) peer({}) local({})", name_, host_, peer_address_,
               local_address_);
    invoke("connect", connect_);
    // If the connect callback called stop, do_read sees connected_ false and returns without
    // reading.
    do_read();
}

void client::stop() {
    ++attempt_;
    if (resolver_) {
        resolver_->cancel();
        resolver_.reset();
    }
    asio::error_code ignored;
    // Closing the socket makes a pending read finish with an error. That error reaches on_error
    // and then stop again, which returns early because connected_ is already false, so disconnect
    // fires only once.
    socket_.close(ignored);
    write_timer_.cancel();
    queued_.clear();
    in_flight_.clear();
    // Stopping while not connected only clears state, with no log line and no callback.
    if (!connected_) {
        return;
    }
    connected_ = false;
    peer_address_.clear();
    local_address_.clear();
    MORVEX_LOG(info, "tcp client({}): disconnected", name_);
    invoke("disconnect", disconnect_);
    reset();
}

void client::reset() {
    reader_.reset();
    received_begin_ = received_end_ = piece_filled_ = 0;
    connected_ = false;
}

void client::on_error(const asio::error_code& error) {
    MORVEX_LOG(warning, "tcp client({}): error: {}", name_, error.message());
    stop();
}

void client::do_read() {
    if (!connected_) {
        return;
    }
    socket_.async_read_some(asio::buffer(received_.data(), received_.size()),
                            [this, self = shared_from_this(), connection = connection_](
                                const asio::error_code& error, std::size_t size) { on_read(connection, error, size); });
}

void client::on_read(std::uint64_t connection, const asio::error_code& error, std::size_t size) {
    // The connection check comes before the error check, so an error from an old socket can't stop
    // a newer connection.
    if (connection != connection_) {
        return;  // a read of an earlier connection, finished after a new one was made
    }
    if (error) {
        on_error(error);
        return;
    }
    if (!connected_) {
        return;
    }
    // Each read replaces the whole buffer. When deliver_received returns true every byte has been
    // used, since the loop stops early only once the received bytes run out.
    received_begin_ = 0;
    received_end_ = size;
    if (deliver_received(connection)) {
        do_read();
    }
}

bool client::deliver_received(std::uint64_t connection) {
    while (received_begin_ < received_end_) {
        const auto piece = reader_.next_buffer();
        // Worked example: a 9-byte piece with 4 bytes already filled and a 20-byte read gives
        // count = min(5, 20) = 5. The piece is then complete and consumed, and the remaining 15
        // bytes go into the next piece.
        const std::size_t count = std::min(piece.size() - piece_filled_, received_end_ - received_begin_);
        std::memcpy(piece.data() + piece_filled_, received_.data() + received_begin_, count);
        received_begin_ += count;
        piece_filled_ += count;
        if (piece_filled_ < piece.size()) {
            break;
        }
        piece_filled_ = 0;
        // consume returning false ends the connection, and returning false here keeps on_read from
        // starting another read.
        if (!reader_.consume()) {
            stop();
            return false;
        }
        // A callback run by consume may have called stop, or stop and then connected again, which
        // changes connection_.
        if (!connected_ || connection != connection_) {
            return false;  // a handler stopped the connection
        }
    }
    return true;
}

}  // namespace morvex::veskonet::tcp
