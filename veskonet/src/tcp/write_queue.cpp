// The writing side of the client: requests wait in a small bounded queue and go out in gather
// writes, one at a time, each under a deadline. A hub that stops reading fills the queue or
// misses the deadline and is disconnected; the executor's thread never waits for it.

#include <array>

#include <asio/write.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/veskonet/tcp/client.hpp"

namespace morvex::veskonet::tcp {

void client::write_request(const requests::frame& frame) {
    // Requests made while disconnected are dropped, not kept for a later connection.
    if (!connected_) {
        return;
    }
    // The limit counts queued and in-flight frames together. Reaching it stops the connection
    // rather than letting the queue grow.
    if (queued_.size() + in_flight_.size() >= max_queued_) {
        MORVEX_LOG(warning, "tcp client({}): write queue full ({} requests): stopping", name_,
                   queued_.size() + in_flight_.size());
        stop();
        return;
    }
    queued_.push_back(frame);
    // Only one write is outstanding at a time. Later frames wait in queued_ until on_written
    // starts the next batch.
    if (in_flight_.empty()) {
        start_write();
    }
}

void client::start_write() {
    // The buffers below point into in_flight_, so it must not change until the write completes.
    // write_request only touches queued_.
    in_flight_.assign(queued_.begin(), queued_.end());
    queued_.clear();
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(in_flight_.size());
    for (const auto& frame : in_flight_) {
        buffers.emplace_back(frame.bytes.data(), frame.size);
    }
    // Each write gets a number, so a timer left over from an earlier write finds a newer number
    // and does nothing.
    const std::uint64_t write = ++writes_;
    write_timer_.expires_after(write_timeout_);
    write_timer_.async_wait([this, self = shared_from_this(), write](const asio::error_code& error) {
        on_write_timeout(write, error);
    });
    // The connection id lets a completion that arrives after a reconnect tell that it belongs to
    // an older connection.
    asio::async_write(socket_, buffers,
                      [this, self = shared_from_this(), connection = connection_](const asio::error_code& error,
                                                                                   std::size_t) {
                          on_written(connection, error);
                      });
}

void client::on_written(std::uint64_t connection, const asio::error_code& error) {
    if (connection != connection_ || !connected_) {
        return;  // the connection ended meanwhile and took its queue with it
    }
    // The cancelled timer's handler runs with an error and returns without stopping.
    write_timer_.cancel();
    if (error) {
        MORVEX_LOG(warning, "tcp client({}): write failed: {}", name_, error.message());
        stop();
        return;
    }
    // in_flight_ is emptied before start_write, because start_write refills it from queued_.
    const std::vector<requests::frame> written = std::move(in_flight_);
    in_flight_.clear();
    if (!queued_.empty()) {
        start_write();
    }
    for (const auto& frame : written) {
        // A sent callback may stop the connection, so this is checked again before each
        // notification.
        if (!connected_ || connection != connection_) {
            return;
        }
        notify_sent(frame.code());
    }
}

void client::on_write_timeout(std::uint64_t write, const asio::error_code& error) {
    if (error || write != writes_ || in_flight_.empty() || !connected_) {
        return;
    }
    MORVEX_LOG(warning, "tcp client({}): write timed out after ({} ms): stopping", name_, write_timeout_.count());
    stop();
}

void client::notify_sent(requests::code code) {
    switch (code) {
    case requests::code::hello:
        return invoke("hello_sent", hello_sent_);
    case requests::code::list:
        return invoke("list_sent", list_sent_);
    case requests::code::subscribe:
        return invoke("subscribe_sent", subscribe_sent_);
    case requests::code::unsubscribe:
        return invoke("unsubscribe_sent", unsubscribe_sent_);
    case requests::code::data:
        return invoke("data_sent", data_sent_);
    case requests::code::poll:
        return invoke("poll_sent", poll_sent_);
    case requests::code::align:
        return invoke("align_sent", align_sent_);
    case requests::code::ping:
        return invoke("ping_sent", ping_sent_);
    }
}

}  // namespace morvex::veskonet::tcp
