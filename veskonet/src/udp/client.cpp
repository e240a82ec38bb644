/*
 * Finds hubs by UDP broadcast. The constructor opens a broadcast-enabled IPv4 socket on a port the
 * system picks. init stores the discovery callback, start begins a receive loop, and discover
 * broadcasts a discovery payload to every interface found at that moment. A reply reaches the
 * callback only when it comes from one of the networks probed by the last broadcast and
 * parse_reply accepts it. Calls must go init, then start, then discover; stop cancels the socket
 * and the retry timer.
 */
#include "morvex/veskonet/udp/client.hpp"

#include <utility>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/utils/run_guarded.hpp"
#include "morvex/veskonet/udp/reply.hpp"
#include "morvex/veskonet/utils/records.hpp"

namespace morvex::veskonet::udp {

namespace {

// Turns setup errors into asio::system_error, so a client that cannot open, bind or broadcast is
// never constructed.
void throw_on(const asio::error_code& error, const char* location) {
    if (error) {
        throw asio::system_error(error, location);
    }
}

}  // namespace

client::client(asio::any_io_executor executor, std::uint32_t port)
    : port_(port), socket_(executor), retry_timer_(executor) {
    asio::error_code error;
    socket_.open(asio::ip::udp::v4(), error);
    throw_on(error, "open");
    // Port 0 lets the system choose; local_port reports the port that was chosen.
    socket_.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), error);
    throw_on(error, "bind");
    socket_.set_option(asio::socket_base::broadcast(true), error);
    throw_on(error, "set_option");
}

std::uint16_t client::local_port() const {
    asio::error_code error;
    const auto local = socket_.local_endpoint(error);
    // 0 is returned when the local endpoint cannot be read.
    return error ? 0 : local.port();
}

// The callback can be set only once and must not be empty; both failures return false with a
// warning.
bool client::init(discovery_callback callback) {
    if (initialized_) {
        MORVEX_LOG(warning, "udp client: already initialized");
        return false;
    }
    if (!callback) {
        MORVEX_LOG(warning, "callback cannot be nullptr");
        return false;
    }
    callback_ = std::move(callback);
    initialized_ = true;
    return true;
}

void client::start() {
    if (!initialized_) {
        MORVEX_LOG(warning, "udp client: not initialized");
        return;
    }
    if (started_) {
        MORVEX_LOG(warning, "udp client: already started");
        return;
    }
    started_ = true;
    // A weak owner: the guard belongs to the client, and a strong one would keep it alive forever.
    receive_guard_ = common::scope_guard(nullptr, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->start_receive();
        }
    });
    start_receive();
}

void client::discover() {
    if (!started_) {
        MORVEX_LOG(warning, "udp client: not started");
        return;
    }
    send_broadcast();
}

void client::stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    // The cancelled receive completes with operation_aborted, which ends the loop without
    // re-arming.
    retry_timer_.cancel();
    asio::error_code error;
    socket_.cancel(error);
    if (error) {
        MORVEX_LOG(error, "udp client: cancel failed: {}", error.message());
    }
}

void client::send_broadcast() {
    // The interface list is replaced on each broadcast, and replies are checked against the latest
    // list.
    probed_ = utils::get_broadcast_interfaces();
    const auto destination_port = static_cast<std::uint16_t>(port_);
    for (const auto& interface : probed_) {
        const asio::ip::udp::endpoint destination(interface.broadcast, destination_port);
        MORVEX_LOG(debug, "broadcast addr({}) port({})", interface.broadcast.to_string(), port_);
        // The payload lives in a shared pointer held by the handler, so its bytes outlive the
        // asynchronous send.
        auto payload = std::make_shared<requests::discovery_payload>();
        socket_.async_send_to(asio::buffer(payload.get(), sizeof(*payload)), destination,
                              [self = shared_from_this(), payload](const asio::error_code& error, std::size_t) {
                                  if (error) {
                                      MORVEX_LOG(error, "udp client: broadcast send error({}) {}", error.value(),
                                                 error.message());
                                  }
                              });
    }
}

void client::start_receive() {
    // The sender and buffer are shared with the handler, so they stay alive until the receive
    // completes.
    auto sender = std::make_shared<asio::ip::udp::endpoint>();
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(max_reply_size);
    socket_.async_receive_from(asio::buffer(*buffer), *sender,
                               [self = shared_from_this(), sender, buffer](const asio::error_code& error,
                                                                            std::size_t bytes) {
                                   self->response_received(error, bytes, *sender, *buffer);
                               });
}

void client::response_received(const asio::error_code& error, std::size_t bytes,
                               const asio::ip::udp::endpoint& sender, const std::vector<std::uint8_t>& buffer) {
    // An aborted receive comes from stop or cancel, so nothing is re-armed.
    if (error == asio::error::operation_aborted) {
        return;
    }
    if (error) {
        // Receiving goes on after a pause rather than stopping for good.
        MORVEX_LOG(error, "udp client: receive error({}) {}", error.value(), error.message());
        if (!started_) {
            return;
        }
        // After an error, the receive is retried once default_receive_retry_delay has passed,
        // provided the client has not been stopped meanwhile.
        retry_timer_.expires_after(default_receive_retry_delay);
        retry_timer_.async_wait([self = shared_from_this()](const asio::error_code& wait_error) {
            if (!wait_error && self->started_) {
                self->start_receive();
            }
        });
        return;
    }
    if (!started_) {
        return;
    }
    // The next receive is armed however the handling ends.
    struct rearm {
        common::scope_guard& guard;
        ~rearm() { guard.exit(); }
    } const next{receive_guard_};
    receive_guard_.enter();
    common::run_guarded("udp client: discovery handling", [&] { handle_reply(bytes, sender, buffer); });
}

void client::handle_reply(std::size_t bytes, const asio::ip::udp::endpoint& sender,
                          const std::vector<std::uint8_t>& buffer) {
    const std::string host = sender.address().to_string();
    // A reply counts only if its IPv4 sender lies inside one of the probed interfaces.
    if (!from_probed_network(sender.address())) {
        MORVEX_LOG(debug, "udp client: reply from host({}) outside the probed networks: ignoring...", host);
        return;
    }
    const discovery_reply reply = parse_reply(std::span<const std::uint8_t>(buffer.data(), bytes));
    // Replies that parse_reply does not accept are dropped without a log line.
    if (reply.status != reply_status::accepted) {
        return;
    }
    MORVEX_LOG(debug, "udp client: discovered server host({}) port({}) name({}) serial({}) devices({})", host, port_,
               common::loggable_text(reply.name), reply.serial, static_cast<int>(reply.header.device_count));
    if (callback_) {
        // The port reported is the configured discovery port, not the port the reply came from.
        callback_(host, static_cast<std::uint16_t>(port_), reply.name, reply.serial, reply.header.device_count);
    }
}

bool client::from_probed_network(const asio::ip::address& sender) const {
    // IPv6 senders never match, because only IPv4 interfaces are probed.
    if (!sender.is_v4()) {
        return false;
    }
    const auto v4 = sender.to_v4();
    for (const auto& interface : probed_) {
        if (interface.contains(v4)) {
            return true;
        }
    }
    return false;
}

}  // namespace morvex::veskonet::udp
