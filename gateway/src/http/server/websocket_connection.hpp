#pragma once

// One WebSocket connection after the upgrade: joins fragments into messages, answers pings,
// bounds what a client may send and what may wait to be sent to it, and reports its close once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "http/server/connection_manager.hpp"
#include "http/server/utf8_validator.hpp"
#include "http/server/write_queue.hpp"
#include "morvex/gateway/ws/websocket_service.hpp"

namespace morvex::gateway::http::server {

class websocket_connection : public connection_base,
                             public ws::websocket_channel,
                             public std::enable_shared_from_this<websocket_connection> {
public:
    // input holds what the client sent after its upgrade request.
    websocket_connection(asio::ip::tcp::socket socket, connection_manager& manager, ws::websocket_service& service,
                         std::string input);
    websocket_connection(const websocket_connection&) = delete;
    websocket_connection& operator=(const websocket_connection&) = delete;

    // Writes the handshake reply, reports the opening, then reads frames.
    void start(const std::string& handshake_reply, const ws::websocket_request& request);

    std::uint64_t id() const override { return id_; }
    bool send(const std::string& text) override;
    bool is_connected() const override { return connected_.load(); }
    void close() override;

    void shutdown() override;
    bool waiting_for_request() const override { return false; }
    bool is_websocket() const override { return true; }

private:
    // Refuses further sends; false when they were refused already.
    bool stop_sending();
    void do_read();
    void process();
    bool process_frame();
    void deliver(std::uint8_t op, std::string& payload);
    void begin_close(std::uint16_t code);
    // After the close frame has gone out: ends the sending side and closes once the peer has
    // ended its own or the linger time is up.
    void linger();
    void queue(std::string frame);
    // Moves what other threads sent into the write queue (worker thread).
    void drain_outbox();
    void do_write();

    const std::uint64_t id_;
    asio::any_io_executor executor_;
    write_queue io_;
    std::optional<asio::steady_timer> close_timer_;
    connection_manager& manager_;
    ws::websocket_service& service_;

    // Shared with the threads that send.
    std::mutex mutex_;
    bool accepting_ = true;
    std::size_t queued_bytes_ = 0;
    std::string outbox_;
    bool drain_posted_ = false;
    std::atomic<bool> connected_{true};

    // Worker thread only.
    std::string input_;
    std::string message_;
    bool in_message_ = false;
    std::uint8_t message_op_ = 0;
    // A text message is checked fragment by fragment as it arrives.
    utf8_validator message_text_;
    bool close_sent_ = false;
    bool close_after_write_ = false;
    bool lingering_ = false;
    bool opened_ = false;
    bool closed_ = false;
};

}  // namespace morvex::gateway::http::server
