#pragma once

// The reading side of one veskonet TCP connection, without any socket: it names the exact bytes
// the stream must deliver next, takes them, frames every response by its code and by the device
// bookkeeping it keeps (subscribed, connected, channel counts), and hands each complete response
// to its callback. The TCP client feeds it from asynchronous reads; fuzzers and benchmarks feed it
// from memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "morvex/veskonet/utils/records.hpp"

namespace morvex::veskonet::tcp {

// The slots through which complete responses leave the reader; an empty slot is skipped.
struct response_callbacks {
    std::function<void(const responses::hello_payload&, const std::string&)> hello_response;
    std::function<void(const responses::list_payload&, const std::vector<responses::list_device_header_block_payload>&,
                       const std::vector<std::string>&,
                       const std::vector<std::vector<responses::list_channel_block_payload>>&,
                       const std::vector<std::vector<responses::list_calpoints_payload>>&)>
        list_response;
    std::function<void(const responses::data_payload&, const std::vector<responses::data_device_block_payload>&,
                       const std::vector<std::vector<responses::data_channel_block_payload>>&)>
        data_response;
    std::function<void(const responses::subscribe_payload&)> subscribe_response;
    std::function<void(const responses::unsubscribe_payload&)> unsubscribe_response;
    std::function<void(const responses::device_connect_payload&, const responses::device_header_block_payload&,
                       const std::string&, const std::vector<responses::device_channel_block_payload>&,
                       const std::vector<responses::device_calpoints_payload>&)>
        device_connect;
    std::function<void(const responses::device_disconnect_payload&)> device_disconnect;
    std::function<void()> pong;
};

class response_reader {
public:
    // At most this many devices are tracked per connection; a hub that names more is in error.
    static constexpr std::size_t max_devices = 255;

    // name: the connection's "host:port", first value of every log line.
    explicit response_reader(std::string name);

    response_callbacks callbacks;

    // The bytes the stream must deliver next, in full, before consume(). Never empty.
    std::span<std::uint8_t> next_buffer() { return want_; }

    // Takes the bytes of next_buffer(). False on a protocol error, after its warning: the stream
    // can no longer be framed and the connection must end.
    bool consume();

    // Forgets every device and waits for a response code; for a new connection.
    void reset();

    // The bookkeeping, as sets and a map (copies, for inspection).
    std::set<std::string> subscribed() const;
    std::set<std::string> connected_devices() const;
    std::map<std::string, std::uint8_t> channel_counts() const;

    struct list_read_ctx {
        responses::list_payload payload;
        std::vector<responses::list_device_header_block_payload> headers;
        std::vector<std::string> names;
        std::vector<std::vector<responses::list_channel_block_payload>> channels;
        std::vector<std::vector<responses::list_calpoints_payload>> calpoints;
    };

    struct data_read_ctx {
        responses::data_payload payload;
        std::size_t device_count{0};
        std::vector<std::string> serials;
        std::vector<responses::data_device_block_payload> device_blocks;
        std::vector<std::vector<responses::data_channel_block_payload>> channel_blocks;
    };

    struct device_connect_ctx {
        responses::device_connect_payload payload;
        responses::device_header_block_payload header;
        std::string device_name;
        std::vector<responses::device_channel_block_payload> channels;
        std::vector<responses::device_calpoints_payload> calpoints;
    };

private:
    using step = bool (response_reader::*)();

    struct device_state {
        bool has_count{false};
        std::uint8_t channel_count{0};
        bool subscribed{false};
        bool connected{false};
        std::uint64_t framed_in{0};  // the data response that last named the device
    };

    void expect(void* where, std::size_t size, step next);
    void expect_header();
    bool dispatch();
    void log_protocol_error(const std::string& what);

    // Device bookkeeping; false when a new device would exceed max_devices.
    device_state* device(const std::string& serial, bool create);
    bool set_channel_count(const std::string& serial, std::uint8_t count);
    std::size_t framed_device_count() const;

    // hello
    bool start_hello();
    bool on_hello_payload();
    bool on_hello_name();
    bool deliver_hello();
    // list
    bool start_list();
    bool on_list_payload();
    bool next_list_device();
    bool on_list_header();
    bool on_list_name();
    bool next_list_channel();
    bool on_list_channel();
    bool on_list_calpoints();
    bool finish_list_device();
    // subscribe and unsubscribe
    bool start_subscribe();
    bool on_subscribe();
    bool start_unsubscribe();
    bool on_unsubscribe();
    // data
    bool start_data();
    bool on_data_payload();
    bool next_data_device();
    bool on_data_device_block();
    bool on_data_channel_blocks();
    // device events and pong
    bool start_device_connect();
    bool on_device_connect_payload();
    bool on_device_connect_header();
    bool on_device_connect_name();
    bool next_device_connect_channel();
    bool on_device_connect_channel();
    bool on_device_connect_calpoints();
    bool deliver_device_connect();
    bool start_device_disconnect();
    bool on_device_disconnect();
    bool deliver_pong();

    template <typename Slot, typename... Args>
    void invoke(const char* slot_name, const Slot& slot, const Args&... args);

    std::string name_;
    std::map<std::string, device_state> devices_;
    std::uint64_t data_responses_{0};

    std::span<std::uint8_t> want_;
    step next_{nullptr};
    std::uint8_t header_code_{0};

    responses::hello_payload hello_;
    std::vector<char> name_bytes_;
    list_read_ctx list_;
    std::size_t list_devices_left_{0};
    std::size_t channels_left_{0};
    bool device_usable_{false};  // whether the device whose header was read last is kept
    data_read_ctx data_;
    std::vector<responses::data_channel_block_payload> data_channels_;
    responses::subscribe_payload subscribe_;
    responses::unsubscribe_payload unsubscribe_;
    device_connect_ctx connect_;
    responses::device_disconnect_payload disconnect_;
};

}  // namespace morvex::veskonet::tcp
