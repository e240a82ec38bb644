#pragma once

// One TCP connection from the service to one networked hub: resolve and connect, write the
// protocol's requests through a small bounded queue, read and frame the responses, and report
// every event through its callbacks. All of it runs on the executor given to the constructor,
// which must run on one thread; the client takes no lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "morvex/veskonet/tcp/requests.hpp"
#include "morvex/veskonet/tcp/response_reader.hpp"
#include "morvex/veskonet/utils/records.hpp"

namespace morvex::veskonet::tcp {

class client : public std::enable_shared_from_this<client> {
public:
    using event_callback = std::function<void()>;
    using hello_response_callback = decltype(response_callbacks::hello_response);
    using list_response_callback = decltype(response_callbacks::list_response);
    using data_response_callback = decltype(response_callbacks::data_response);
    using subscribe_response_callback = decltype(response_callbacks::subscribe_response);
    using unsubscribe_response_callback = decltype(response_callbacks::unsubscribe_response);
    using device_connect_callback = decltype(response_callbacks::device_connect);
    using device_disconnect_callback = decltype(response_callbacks::device_disconnect);

    // Requests waiting for the socket, and how long one write may take, before the hub counts as
    // not reading and the connection is stopped.
    static constexpr std::size_t default_max_queued_requests = 64;
    static constexpr std::chrono::milliseconds default_write_timeout{5000};
    // The name of the thread on which asio looks host names up for the hub connections.
    static constexpr const char* lookup_thread_name = "veskonet lookup";

    client(asio::any_io_executor executor, std::string host, std::uint16_t port);
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Each setter replaces its slot; an empty function is refused with a warning and the slot
    // keeps what it had.
    void set_connect_callback(event_callback callback);
    void set_disconnect_callback(event_callback callback);
    void set_hello_sent_callback(event_callback callback);
    void set_align_sent_callback(event_callback callback);
    void set_list_sent_callback(event_callback callback);
    void set_data_sent_callback(event_callback callback);
    void set_poll_sent_callback(event_callback callback);
    void set_ping_sent_callback(event_callback callback);
    void set_subscribe_sent_callback(event_callback callback);
    void set_unsubscribe_sent_callback(event_callback callback);
    void set_hello_response_callback(hello_response_callback callback);
    void set_list_response_callback(list_response_callback callback);
    void set_data_response_callback(data_response_callback callback);
    void set_subscribe_response_callback(subscribe_response_callback callback);
    void set_unsubscribe_response_callback(unsubscribe_response_callback callback);
    void set_device_connect_callback(device_connect_callback callback);
    void set_device_disconnect_callback(device_disconnect_callback callback);
    void set_pong_callback(event_callback callback);

    void set_write_limits(std::size_t max_queued_requests, std::chrono::milliseconds write_timeout);

    // Resolves and connects; call only while neither connected nor connecting.
    void start();
    // Closes the connection and abandons a resolve or connect in flight; safe at any time.
    void stop();
    // The readers' error exit: a warning with the error's text, then stop.
    void on_error(const asio::error_code& error);

    // Requests; dropped without a trace while not connected. Success shows only through the
    // request's sent callback.
    void send_hello(std::uint8_t first, std::uint8_t second);
    void send_list();
    void send_subscribe(const std::string& serial);
    void send_unsubscribe(const std::string& serial);
    void send_data();
    void send_poll(std::chrono::microseconds duration);
    void send_align(std::int64_t value);
    void send_ping();

    const std::string& name() const { return name_; }
    bool is_connected() const { return connected_; }
    const std::string& peer_address() const { return peer_address_; }
    const std::string& local_address() const { return local_address_; }
    std::set<std::string> subscribed() const { return reader_.subscribed(); }
    std::set<std::string> connected_devices() const { return reader_.connected_devices(); }
    std::map<std::string, std::uint8_t> channel_counts() const { return reader_.channel_counts(); }

private:
    void on_resolved(std::uint64_t attempt, const asio::error_code& error,
                     const asio::ip::tcp::resolver::results_type& endpoints);
    void on_connected(std::uint64_t attempt, const asio::error_code& error, const asio::ip::tcp::endpoint& peer);
    void reset();

    void do_read();
    void on_read(std::uint64_t connection, const asio::error_code& error, std::size_t size);
    // Hands the received bytes to the reader in the pieces it asks for; false once the
    // connection ended meanwhile.
    bool deliver_received(std::uint64_t connection);

    void write_request(const requests::frame& frame);
    void start_write();
    void on_written(std::uint64_t connection, const asio::error_code& error);
    void on_write_timeout(std::uint64_t write, const asio::error_code& error);
    void notify_sent(requests::code code);
    void invoke(const char* slot_name, const event_callback& slot);

    asio::any_io_executor executor_;
    asio::ip::tcp::socket socket_;
    std::string host_;
    std::uint16_t port_;
    std::string name_;
    bool connected_{false};
    std::string peer_address_;
    std::string local_address_;
    response_reader reader_;
    // Bytes read from the socket in one go and not yet handed to the reader, and how much of the
    // reader's current piece is already filled: one read takes what the hub has sent, however
    // many responses and fields that is.
    static constexpr std::size_t receive_buffer_size = 16384;
    std::vector<std::uint8_t> received_ = std::vector<std::uint8_t>(receive_buffer_size);
    std::size_t received_begin_{0};
    std::size_t received_end_{0};
    std::size_t piece_filled_{0};

    std::shared_ptr<asio::ip::tcp::resolver> resolver_;
    std::uint64_t attempt_{0};     // raised by start and stop: completions of older attempts are stale
    std::uint64_t connection_{0};  // raised by each connect: completions of older connections are stale

    std::deque<requests::frame> queued_;
    std::vector<requests::frame> in_flight_;
    std::size_t max_queued_{default_max_queued_requests};
    std::chrono::milliseconds write_timeout_{default_write_timeout};
    asio::steady_timer write_timer_;
    std::uint64_t writes_{0};

    event_callback connect_;
    event_callback disconnect_;
    event_callback hello_sent_;
    event_callback align_sent_;
    event_callback list_sent_;
    event_callback data_sent_;
    event_callback poll_sent_;
    event_callback ping_sent_;
    event_callback subscribe_sent_;
    event_callback unsubscribe_sent_;
};

}  // namespace morvex::veskonet::tcp
