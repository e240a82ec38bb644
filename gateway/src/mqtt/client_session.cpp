#include "mqtt/client_session.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>

#include <asio/post.hpp>
#include <mosquitto.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/run_guarded.hpp"
#include "mqtt/broker_addresses.hpp"

namespace morvex::gateway::mqtt {
namespace {

using namespace std::chrono_literals;

// How often the library's keep-alive work runs (pings, and noticing a broker that went quiet);
// the shortest keep-alive is 5 s.
constexpr auto keep_alive_period = 1s;
// Reads of one readiness before the loop lets the other clients have a turn.
constexpr int reads_per_turn = 16;
// How long a stop may wait for the socket to take the DISCONNECT packet.
constexpr int disconnect_flush_ms = 200;
constexpr int disconnect_flush_rounds = 10;
// How long a stop reads what the broker still sends before it closes the connection.
constexpr auto graceful_close_wait = 200ms;
// How long one address may take to answer the TCP connection before the next is tried (a SYN
// sent again after 1 s and 3 s, as the system does, still makes it).
constexpr auto address_connect_timeout = 5s;

// The TCP state of a socket (TCP_SYN_SENT while connecting, TCP_CLOSE once it failed).
int tcp_state(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? info.tcpi_state : -1;
}

// The library's words for its result code, or the system's for its errno.
std::string library_reason(int rc, int error) {
    if (rc == MOSQ_ERR_ERRNO && error != 0) {
        return std::strerror(error);
    }
    if (rc == MOSQ_ERR_EAI && error != 0) {
        return gai_strerror(error);
    }
    return mosquitto_strerror(rc);
}

// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" -> its last part.
std::string openssl_reason(std::string_view text) {
    const auto cut = text.rfind(':');
    auto reason = cut == std::string_view::npos ? text : text.substr(cut + 1);
    while (!reason.empty() && reason.front() == ' ') {
        reason.remove_prefix(1);
    }
    return std::string(reason);
}

// Closing a socket with replies still unread (a PUBACK, say) makes the system reset the
// connection, and the reset may discard the DISCONNECT before the broker has read it. So our side
// ends first, what the broker still sends is read until it closes its side (briefly), and only
// then is the socket closed.
void close_gracefully(int fd) {
    if (fd < 0) {
        return;
    }
    shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + graceful_close_wait;
    char discarded[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watch{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t got = recv(fd, discarded, sizeof discarded, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    close(fd);
}

void initialise_library() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

template <typename Function>
void call_guarded(const std::string& name, const Function& function) {
    // Owner's callbacks run inside the library's or asio's calls: nothing may escape them.
    common::run_guarded([&] { return fmt::format("client name({}) callback", name); }, function);
}

}  // namespace

client::session::session(client& owner, asio::io_context& io)
    : owner_(owner),
      socket_(io),
      keep_alive_timer_(io),
      reconnect_timer_(io),
      connect_timer_(io),
      backoff_(owner.reconnect_min_delay_, owner.reconnect_max_delay_) {}

client::session::~session() {
    stop_watching();
    if (handle_ != nullptr) {
        mosquitto_destroy(handle_);  // before the TLS context it shares
    }
}

bool client::session::create() {
    initialise_library();
    handle_ = mosquitto_new(owner_.client_id_.c_str(), owner_.clean_session_, this);
    if (handle_ == nullptr) {
        MORVEX_LOG(warning, "failed to create MQTT client name({})", owner_.name_);
        return false;
    }
    const auto level = static_cast<int>(owner_.version_);
    if (mosquitto_int_option(handle_, MOSQ_OPT_PROTOCOL_VERSION, level) != MOSQ_ERR_SUCCESS) {
        MORVEX_LOG(warning, "failed to create MQTT client name({})", owner_.name_);
        return false;
    }
    MORVEX_LOG(info, "client name({}) MQTT protocol version set to {}", owner_.name_, level);
    MORVEX_LOG(info, "client name({}) MQTT clean session set to {}", owner_.name_, owner_.clean_session_);
    MORVEX_LOG(info, "client name({}) MQTT keep-alive set to {}s", owner_.name_, owner_.keep_alive_.count());
    if (owner_.reconnect_enable_) {
        MORVEX_LOG(info, "client name({}) MQTT reconnect enabled: min_delay={}ms, max_delay={}ms", owner_.name_,
                   owner_.reconnect_min_delay_.count(), owner_.reconnect_max_delay_.count());
    }
    if (!owner_.username_.empty() || !owner_.password_.empty()) {
        const char* password = owner_.password_.empty() ? nullptr : owner_.password_.c_str();
        if (mosquitto_username_pw_set(handle_, owner_.username_.c_str(), password) != MOSQ_ERR_SUCCESS) {
            MORVEX_LOG(warning, "failed to create MQTT client name({})", owner_.name_);
            return false;
        }
        MORVEX_LOG(info, "client name({}) using username({}) and password(****)", owner_.name_, owner_.username_);
    }
    if (owner_.ssl_) {
        tls_ = std::make_unique<tls_context>(owner_.host_);
        int rc = tls_->get() == nullptr ? MOSQ_ERR_TLS : MOSQ_ERR_SUCCESS;
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_int_option(handle_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_void_option(handle_, MOSQ_OPT_SSL_CTX, tls_->get());
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            MORVEX_LOG(warning, "client name({}) TLS set-up failed: {}", owner_.name_,
                       tls_->setup_error().empty() ? mosquitto_strerror(rc) : tls_->setup_error());
            return false;
        }
    }
    mosquitto_connect_callback_set(handle_, &session::on_library_connect);
    mosquitto_message_callback_set(handle_, &session::on_library_message);
    mosquitto_log_callback_set(handle_, &session::on_library_log);
    return true;
}

int client::session::begin() {
    active_ = true;
    backoff_.reset();
    last_reason_.clear();
    start_attempt();
    return MOSQ_ERR_SUCCESS;
}

void client::session::start_attempt() {
    auto resolved = resolve_broker(owner_.host_);
    addresses_ = std::move(resolved.numeric);
    next_address_ = 0;
    failures_.clear();
    if (addresses_.empty()) {
        failures_.emplace_back(std::string(), resolved.error);
        attempt_failed();
        return;
    }
    try_next_address();
}

void client::session::try_next_address() {
    while (next_address_ < addresses_.size()) {
        if (connect_to(addresses_[next_address_++])) {
            return;
        }
    }
    attempt_failed();
}

bool client::session::connect_to(const std::string& address) {
    ++generation_;
    drop_socket();
    address_ = address;
    last_errno_ = 0;
    refused_by_broker_.clear();
    tls_error_.clear();
    if (tls_) {
        tls_->clear_refusal();
    }
    MORVEX_LOG(debug, "client name({}) connecting to {}", owner_.name_, address_and_port(address, owner_.port_));
    errno = 0;
    const int rc = mosquitto_connect_async(handle_, address.c_str(), static_cast<int>(owner_.port_),
                                           static_cast<int>(owner_.keep_alive_.count()));
    const int error = errno;
    const int fd = mosquitto_socket(handle_);
    if (rc != MOSQ_ERR_SUCCESS || fd < 0) {
        drop_socket();
        // A handshake that the library finished inside its call (loopback answers at once) has
        // left the certificate's refusal as well: its words come first, as for a later end.
        const std::string why = tls_ && !tls_->refusal().empty()
                                    ? "TLS handshake failed: certificate verify failed: " + tls_->refusal()
                                : !tls_error_.empty()    ? "TLS handshake failed: " + tls_error_
                                : rc != MOSQ_ERR_SUCCESS ? library_reason(rc, error)
                                                         : "no socket";
        failures_.emplace_back(address, why);
        return false;
    }
    if (tcp_state(fd) == TCP_CLOSE) {
        // Refused while the library was still inside its call (loopback answers at once): its
        // TLS write took the socket's error, which only errno still tells.
        drop_socket();
        const bool told = error != 0 && error != EINPROGRESS && error != EAGAIN;
        failures_.emplace_back(address, told ? std::strerror(error) : "the connection failed");
        return false;
    }
    phase_ = phase::connecting;
    tcp_pending_ = true;
    watch_socket(fd);
    wait_writable();
    wait_readable();
    arm_connect_timeout();
    arm_keep_alive();
    return true;
}

void client::session::arm_connect_timeout() {
    connect_timer_.expires_after(address_connect_timeout);
    connect_timer_.async_wait(
        [owner = owner_.weak_from_this(), generation = generation_](const std::error_code& error) {
            const auto self = owner.lock();
            if (!self) {
                return;
            }
            auto& me = *self->session_;
            if (!error && generation == me.generation_ && me.tcp_pending_) {
                me.address_failed(std::strerror(ETIMEDOUT));
            }
        });
}

// The TCP connection to the current address is settled one way or the other once the socket is
// writable: an error sends the attempt on to the next address.
void client::session::check_tcp_connection() {
    const int fd = mosquitto_socket(handle_);
    if (fd < 0) {
        address_failed("the connection closed");
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error != 0) {
        address_failed(std::strerror(error));
        return;
    }
    const int state = tcp_state(fd);
    if (state == TCP_CLOSE) {
        address_failed("the connection failed");
        return;
    }
    pollfd watch{fd, POLLOUT, 0};
    if (state == TCP_SYN_SENT || poll(&watch, 1, 0) <= 0 || (watch.revents & POLLOUT) == 0) {
        wait_writable();
        wait_readable();
        return;
    }
    tcp_pending_ = false;
    connect_timer_.cancel();
    MORVEX_LOG(debug, "client name({}) TCP connection up to {}", owner_.name_, address_and_port(address_, owner_.port_));
}

void client::session::address_failed(const std::string& reason) {
    failures_.emplace_back(address_, reason);
    tcp_pending_ = false;
    connect_timer_.cancel();
    keep_alive_timer_.cancel();
    ++generation_;
    drop_socket();
    try_next_address();
}

void client::session::attempt_failed() {
    std::string reason;
    for (const auto& [address, why] : failures_) {
        if (!reason.empty()) {
            reason += "; ";
        }
        // The address only says something when there were several.
        reason += failures_.size() > 1 ? address_and_port(address, owner_.port_) + ": " + why : why;
    }
    phase_ = phase::connecting;
    connection_ended(reason);
}

int client::session::end() {
    active_ = false;
    ++generation_;
    reconnect_timer_.cancel();
    keep_alive_timer_.cancel();
    connect_timer_.cancel();
    tcp_pending_ = false;
    const bool was_connected = owner_.connected_.exchange(false);
    int rc = MOSQ_ERR_SUCCESS;
    if (mosquitto_socket(handle_) >= 0) {
        // The watched duplicate keeps the connection open past the library's own close, so that
        // it ends gracefully once the DISCONNECT is out.
        const int kept = release_watch();
        rc = mosquitto_disconnect(handle_);
        flush_disconnect();
        drop_socket();
        close_gracefully(kept);
    } else {
        // The library has closed its socket already (a connection that never came up); the
        // watched duplicate still waits on it, and closing it ends that wait.
        stop_watching();
    }
    phase_ = phase::idle;
    if (was_connected && owner_.on_disconnect_) {
        call_guarded(owner_.name_, owner_.on_disconnect_);
    }
    return rc;
}

void client::session::flush_disconnect() {
    // Without a loop turn the library writes what it can at once; give a busy socket a moment
    // to take the rest, so that the broker hears the DISCONNECT.
    for (int round = 0; round < disconnect_flush_rounds && mosquitto_want_write(handle_); ++round) {
        const int fd = mosquitto_socket(handle_);
        if (fd < 0) {
            return;
        }
        pollfd watch{fd, POLLOUT, 0};
        if (poll(&watch, 1, disconnect_flush_ms) <= 0 || mosquitto_loop_write(handle_, 1) != MOSQ_ERR_SUCCESS) {
            return;
        }
    }
}

void client::session::send(const std::string& topic, const std::string& payload, int qos, bool retain) {
    if (phase_ != phase::connected) {
        MORVEX_LOG(debug, "client name({}) not connected", owner_.name_);
        return;
    }
    const int rc = mosquitto_publish(handle_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        MORVEX_LOG(trace, "client name({}) publish to topic({}) failed: {}", owner_.name_, topic,
                   mosquitto_strerror(rc));
    }
    // A failed write shows as a closed socket when it is read; only a socket the library
    // already closed ends the connection here.
    settle(MOSQ_ERR_SUCCESS);
}

int client::session::set_will(const std::string& topic, const std::string& payload, int qos, bool retain) {
    return mosquitto_will_set(handle_, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
}

int client::session::subscribe(const std::string& topic, int qos) {
    const int rc = mosquitto_subscribe(handle_, nullptr, topic.c_str(), qos);
    settle(MOSQ_ERR_SUCCESS);
    return rc;
}

int client::session::unsubscribe(const std::string& topic) {
    const int rc = mosquitto_unsubscribe(handle_, nullptr, topic.c_str());
    settle(MOSQ_ERR_SUCCESS);
    return rc;
}

void client::session::watch_socket(int fd) {
    stop_watching();
    // The library owns its socket and may close it at any time, after which its number can be
    // reused by another file: the watch goes on a duplicate of our own, which only we close.
    const int watched = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (watched < 0) {
        MORVEX_LOG(warning, "client name({}) cannot watch its socket: {}", owner_.name_, std::strerror(errno));
        return;
    }
    socket_.assign(watched);
}

int client::session::release_watch() {
    reading_ = false;
    writing_ = false;
    // Releasing ends the pending waits, whose handlers see operation_aborted.
    return socket_.is_open() ? socket_.release() : -1;
}

void client::session::stop_watching() {
    const int watched = release_watch();
    if (watched >= 0) {
        close(watched);
    }
}

void client::session::wait_readable() {
    if (reading_ || !socket_.is_open()) {
        return;
    }
    reading_ = true;
    socket_.async_wait(asio::posix::stream_descriptor::wait_read,
                       [owner = owner_.weak_from_this(), generation = generation_](const std::error_code& error) {
                           const auto self = owner.lock();
                           if (!self) {
                               return;
                           }
                           auto& me = *self->session_;
                           if (generation != me.generation_) {
                               return;
                           }
                           me.reading_ = false;
                           if (!error) {
                               me.on_readable();
                           }
                       });
}

void client::session::wait_writable() {
    if (writing_ || !socket_.is_open()) {
        return;
    }
    writing_ = true;
    socket_.async_wait(asio::posix::stream_descriptor::wait_write,
                       [owner = owner_.weak_from_this(), generation = generation_](const std::error_code& error) {
                           const auto self = owner.lock();
                           if (!self) {
                               return;
                           }
                           auto& me = *self->session_;
                           if (generation != me.generation_) {
                               return;
                           }
                           me.writing_ = false;
                           if (!error) {
                               me.on_writable();
                           }
                       });
}

void client::session::arm_keep_alive() {
    keep_alive_timer_.expires_after(keep_alive_period);
    keep_alive_timer_.async_wait(
        [owner = owner_.weak_from_this(), generation = generation_](const std::error_code& error) {
            const auto self = owner.lock();
            if (!self) {
                return;
            }
            auto& me = *self->session_;
            if (!error && generation == me.generation_) {
                me.on_keep_alive();
            }
        });
}

void client::session::on_readable() {
    if (tcp_pending_) {
        check_tcp_connection();
        if (tcp_pending_ || phase_ != phase::connecting) {
            return;
        }
    }
    const auto generation = generation_;
    // The socket is watched edge-triggered: read until nothing is left, or the loop would not
    // wake again for bytes that are already here.
    for (int round = 0; round < reads_per_turn; ++round) {
        errno = 0;
        const int rc = mosquitto_loop_read(handle_, 1);
        last_errno_ = errno;
        if (generation != generation_) {
            return;  // a callback of the library stopped or replaced this connection
        }
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(handle_) < 0) {
            settle(rc);
            return;
        }
        const int fd = mosquitto_socket(handle_);
        pollfd watch{fd, POLLIN | POLLRDHUP, 0};
        if (poll(&watch, 1, 0) <= 0) {
            settle(MOSQ_ERR_SUCCESS);
            return;
        }
        if ((watch.revents & (POLLIN | POLLRDHUP)) == POLLRDHUP || (watch.revents & (POLLHUP | POLLERR)) != 0) {
            break;
        }
    }
    // Still readable after a full turn: either a busy broker (go on after the other clients)
    // or a socket the peer has closed that the library keeps reading as success.
    if (hung_up()) {
        MORVEX_LOG(debug, "client name({}) broker closed the connection", owner_.name_);
        settle(MOSQ_ERR_CONN_LOST);
        return;
    }
    asio::post(socket_.get_executor(), [owner = owner_.weak_from_this(), generation] {
        const auto self = owner.lock();
        if (!self) {
            return;
        }
        auto& me = *self->session_;
        if (generation == me.generation_) {
            me.on_readable();
        }
    });
}

bool client::session::hung_up() const {
    const int fd = mosquitto_socket(handle_);
    if (fd < 0) {
        return true;
    }
    pollfd watch{fd, POLLRDHUP, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void client::session::on_writable() {
    if (tcp_pending_) {
        check_tcp_connection();
        if (tcp_pending_ || phase_ != phase::connecting) {
            return;
        }
    }
    const auto generation = generation_;
    errno = 0;
    int rc = mosquitto_loop_write(handle_, 1);
    last_errno_ = errno;
    if (generation != generation_) {
        return;
    }
    if (rc == MOSQ_ERR_SUCCESS && phase_ == phase::connecting && mosquitto_socket(handle_) >= 0) {
        // A TLS handshake in progress goes on through the read path.
        errno = 0;
        rc = mosquitto_loop_read(handle_, 1);
        last_errno_ = errno;
        if (generation != generation_) {
            return;
        }
    }
    settle(rc);
}

void client::session::on_keep_alive() {
    const auto generation = generation_;
    const int rc = mosquitto_loop_misc(handle_);
    if (generation != generation_) {
        return;
    }
    settle(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_CONN_LOST : rc);
    if (generation == generation_ && phase_ != phase::idle && phase_ != phase::waiting) {
        arm_keep_alive();
    }
}

void client::session::settle(int rc) {
    if (phase_ == phase::idle || phase_ == phase::waiting) {
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(handle_) < 0) {
        const std::string reason = ended_reason(rc);
        if (rc != MOSQ_ERR_SUCCESS) {
            MORVEX_LOG(debug, "client name({}) connection ended: {}", owner_.name_, reason);
        }
        if (tcp_pending_) {
            address_failed(reason);
            return;
        }
        drop_socket();
        if (phase_ == phase::connecting) {
            // Past TCP the attempt ends with this address, as the broker has been reached.
            failures_.emplace_back(address_, reason);
            attempt_failed();
        } else {
            connection_ended(reason);
        }
        return;
    }
    wait_readable();
    if (mosquitto_want_write(handle_)) {
        wait_writable();
    }
}

// Why the current connection ended, the most telling words first: the broker's answer, the
// certificate check, the TLS library, then the MQTT library or the system.
std::string client::session::ended_reason(int rc) const {
    if (!refused_by_broker_.empty()) {
        return "refused by the broker: " + refused_by_broker_;
    }
    if (tls_ && !tls_->refusal().empty()) {
        return "TLS handshake failed: certificate verify failed: " + tls_->refusal();
    }
    if (!tls_error_.empty()) {
        return "TLS handshake failed: " + tls_error_;
    }
    if (phase_ == phase::connecting && !tcp_pending_ &&
        (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)) {
        return "the broker closed the connection without answering";
    }
    if (rc == MOSQ_ERR_KEEPALIVE) {
        // The library's own words for this are "Unknown error.". It gives up after one keep-alive
        // interval without a packet from the broker: the CONNACK or, once connected, a PINGRESP.
        const auto seconds = owner_.keep_alive_.count();
        return phase_ == phase::connecting
                   ? fmt::format("no answer to the connection request within {}s (the keep-alive)", seconds)
                   : fmt::format("no answer from the broker within {}s (the keep-alive)", seconds);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        return "the connection closed";
    }
    return library_reason(rc, last_errno_);
}

void client::session::drop_socket() {
    stop_watching();
    const int fd = mosquitto_socket(handle_);
    if (fd < 0) {
        return;
    }
    // Still open in the library (a dead TLS socket can read as success): shut it down, so that
    // the library's next read fails and the library closes its own socket.
    shutdown(fd, SHUT_RDWR);
    mosquitto_loop_read(handle_, 1);
}

void client::session::connection_ended(const std::string& reason) {
    const bool was_connected = phase_ == phase::connected;
    ++generation_;
    keep_alive_timer_.cancel();
    connect_timer_.cancel();
    tcp_pending_ = false;
    owner_.connected_ = false;
    if (was_connected) {
        MORVEX_LOG(info, "MQTT client name({}) disconnected with client id({})", owner_.name_, owner_.client_id_);
    }
    phase_ = phase::idle;
    const bool again = active_ && owner_.reconnect_enable_;
    const auto wait = again ? backoff_.next_wait() : std::chrono::milliseconds::zero();
    report_failure(was_connected, reason,
                   again ? fmt::format("next attempt in {}ms", wait.count()) : "reconnecting is off");
    if (owner_.on_disconnect_) {
        call_guarded(owner_.name_, owner_.on_disconnect_);
    }
    if (again && active_ && phase_ == phase::idle) {
        schedule_reconnect(wait);
    }
}

void client::session::report_failure(bool was_connected, const std::string& reason, const std::string& next) {
    const std::string where = owner_.host_ + ":" + std::to_string(owner_.port_);
    const char* what = was_connected ? "lost the connection to" : "cannot connect to";
    if (reason != last_reason_) {
        MORVEX_LOG(warning, "MQTT client name({}) {} {}: {}; {}", owner_.name_, what, where, reason, next);
    } else {
        MORVEX_LOG(debug, "MQTT client name({}) {} {}: {}; {}", owner_.name_, what, where, reason, next);
    }
    last_reason_ = reason;
}

void client::session::schedule_reconnect(std::chrono::milliseconds wait) {
    phase_ = phase::waiting;
    reconnect_timer_.expires_after(wait);
    reconnect_timer_.async_wait(
        [owner = owner_.weak_from_this(), generation = generation_](const std::error_code& error) {
            const auto self = owner.lock();
            if (!self) {
                return;
            }
            auto& me = *self->session_;
            if (!error && generation == me.generation_ && me.active_) {
                me.reconnect();
            }
        });
}

void client::session::reconnect() {
    MORVEX_LOG(debug, "client name({}) reconnecting to {}:{}", owner_.name_, owner_.host_, owner_.port_);
    start_attempt();
}

void client::session::on_library_connect(mosquitto*, void* self, int rc) {
    auto& me = *static_cast<session*>(self);
    auto& owner = me.owner_;
    if (rc != 0) {
        // The library closes the connection; the read that carried this ends it with the reason.
        me.refused_by_broker_ = owner.version_ == mqtt::version::v5 ? mosquitto_reason_string(rc)
                                                                     : mosquitto_connack_string(rc);
        return;
    }
    me.phase_ = phase::connected;
    me.backoff_.reset();
    me.last_reason_.clear();
    ++owner.connection_count_;
    owner.connected_ = true;
    MORVEX_LOG(info, "MQTT client name({}) connected with client id({})", owner.name_, owner.client_id_);
    if (owner.on_connect_) {
        call_guarded(owner.name_, owner.on_connect_);
    }
}

void client::session::on_library_message(mosquitto*, void* self, const mosquitto_message* received) {
    auto& owner = static_cast<session*>(self)->owner_;
    MORVEX_LOG(info, "MQTT client name({}) with client id({}) received message", owner.name_, owner.client_id_);
    if (!owner.on_message_ || received == nullptr) {
        return;
    }
    message copy;
    copy.topic = received->topic != nullptr ? received->topic : "";
    if (received->payload != nullptr && received->payloadlen > 0) {
        copy.payload.assign(static_cast<const char*>(received->payload),
                            static_cast<std::size_t>(received->payloadlen));
    }
    copy.qos = received->qos;
    copy.retain = received->retain;
    call_guarded(owner.name_, [&owner, &copy] { owner.on_message_(copy); });
}

void client::session::on_library_log(mosquitto*, void* self, int level, const char* text) {
    // The TLS library's errors reach us only as the MQTT library's log lines.
    auto& me = *static_cast<session*>(self);
    if (text != nullptr) {
        MORVEX_LOG(trace, "client name({}) library: {}", me.owner_.name_, text);
    }
    if (level == MOSQ_LOG_ERR && text != nullptr && me.tls_error_.empty() &&
        std::string_view(text).starts_with("OpenSSL Error")) {
        me.tls_error_ = openssl_reason(text);
    }
}

}  // namespace morvex::gateway::mqtt
