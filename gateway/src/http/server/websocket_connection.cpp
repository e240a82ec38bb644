/*
 * Runs one upgraded WebSocket connection on its executor. Bytes read from the socket collect in
 * input_ and are cut into frames, each checked before use; data fragments are joined into messages
 * for the service, and pings and closes are answered on the worker thread. Other threads send
 * through send(), which appends frames to a mutex-guarded outbox that one posted task moves into
 * the write queue, with queued_bytes_ bounding the backlog. A close is sent by begin_close under a
 * timer; once the handshake is settled, do_write lingers after the output drains. shutdown ends it
 * all once and reports on_close only if the opening was reported.
 */
#include "http/server/websocket_connection.hpp"

#include <utility>

#include <asio/post.hpp>

#include "http/server/limits.hpp"
#include "http/server/websocket_close.hpp"
#include "http/server/websocket_frame.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/run_guarded.hpp"

namespace morvex::gateway::http::server {

namespace {

// Ids start at 1 and are shared by every connection in the process; fetch_add keeps them distinct
// across threads.
std::atomic<std::uint64_t> next_channel_id{1};

// Runs a service callback through common::run_guarded, with a label naming which callback it was.
template <typename Call>
void guarded(const char* what, Call&& call) {
    common::run_guarded([what] { return fmt::format("ws {} callback", what); }, std::forward<Call>(call));
}

}  // namespace

websocket_connection::websocket_connection(asio::ip::tcp::socket socket, connection_manager& manager,
                                           ws::websocket_service& service, std::string input)
    : id_(next_channel_id.fetch_add(1)),
      executor_(socket.get_executor()),
      io_(std::move(socket)),
      manager_(manager),
      service_(service),
      input_(std::move(input)) {
    // The timer lives in an optional so that shutdown can destroy it with reset(); destroying an
    // asio timer cancels its pending wait, whose handler then sees an error and does nothing.
    close_timer_.emplace(executor_);
}

void websocket_connection::start(const std::string& handshake_reply, const ws::websocket_request& request) {
    // The 101 reply is queued before on_open runs, so it goes out ahead of any frame the service
    // sends from there. Input that arrived with the upgrade request is processed before the first
    // read.
    queue(handshake_reply);
    // opened_ is what lets shutdown report on_close; it is set before on_open runs.
    opened_ = true;
    if (service_.on_open) {
        guarded("open", [&] { service_.on_open(shared_from_this(), request); });
    }
    process();
    do_read();
}

bool websocket_connection::send(const std::string& text) {
    // The frame is built before the lock is taken, so the lock covers only the bookkeeping.
    std::string frame = websocket::make_frame(websocket::opcode::text, text);
    std::lock_guard lock(mutex_);
    if (!accepting_) {
        return false;
    }
    // A client whose waiting output would pass limits::max_websocket_output is cut off. Later
    // sends are refused at once, and the shutdown is posted to the worker because it touches
    // worker-only state.
    if (queued_bytes_ + frame.size() > limits::max_websocket_output) {
        accepting_ = false;
        connected_ = false;
        asio::post(executor_, [self = shared_from_this()] {
            MORVEX_LOG(warning, "ws: client({}) does not read its messages: closing", self->id_);
            self->shutdown();
        });
        return false;
    }
    // queued_bytes_ counts a frame from when it enters outbox_ until do_write's handler reports it
    // written or drain_outbox drops it.
    queued_bytes_ += frame.size();
    outbox_ += frame;
    // One task carries everything sent until it runs: a broadcast to many clients, or many
    // messages to one, wakes the worker once per batch rather than once per message.
    if (!drain_posted_) {
        drain_posted_ = true;
        asio::post(executor_, [self = shared_from_this()] { self->drain_outbox(); });
    }
    return true;
}

void websocket_connection::drain_outbox() {
    std::string frames;
    {
        std::lock_guard lock(mutex_);
        frames.swap(outbox_);
        drain_posted_ = false;
        // Once the socket is closed or a close frame has gone out, the batch is dropped and its
        // bytes taken off the count, so nothing follows the close frame.
        if (!io_.is_open() || close_sent_) {
            queued_bytes_ -= frames.size();
            return;
        }
    }
    io_.append(std::move(frames));
    do_write();
}

void websocket_connection::close() {
    // Only the call that turns accepting off starts the closing handshake. Later calls do nothing,
    // and so does a call after the output limit was hit.
    if (!stop_sending()) {
        return;
    }
    asio::post(executor_, [self = shared_from_this()] { self->begin_close(websocket::close_code::normal); });
}

bool websocket_connection::stop_sending() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    const bool was_accepting = accepting_;
    accepting_ = false;
    return was_accepting;
}

void websocket_connection::shutdown() {
    // closed_ lets the body run once, whichever path gets here first: a read or write error, a
    // timer, or the output limit.
    if (closed_) {
        return;
    }
    closed_ = true;
    stop_sending();
    io_.close();
    close_timer_.reset();
    // self holds a reference across manager_.remove and on_close.
    const auto self = shared_from_this();
    manager_.remove(this);
    if (opened_ && service_.on_close) {
        guarded("close", [&] { service_.on_close(self); });
    }
}

void websocket_connection::do_read() {
    if (!io_.is_open()) {
        return;
    }
    io_.read([self = shared_from_this()](const asio::error_code& error, std::size_t size) {
        // The socket may have been closed while the read was pending; then reading stops.
        if (!self->io_.is_open()) {
            return;
        }
        if (error) {
            self->shutdown();
            return;
        }
        // Once the close handshake is settled, arriving bytes are read and dropped instead of
        // parsed; this keeps draining the peer while the connection lingers.
        if (!self->close_after_write_) {
            self->input_.append(self->io_.received(size));
            self->process();
        }
        self->do_read();
    });
}

void websocket_connection::process() {
    // Frames are taken while whole ones are buffered. The loop stops on an incomplete frame, a
    // refusal or close, or a socket closed by a callback.
    while (io_.is_open() && !close_after_write_ && process_frame()) {
    }
}

bool websocket_connection::process_frame() {
    websocket::frame_header header;
    if (!websocket::read_header(input_.data(), input_.size(), header)) {
        return false;
    }
    // Opcodes 8 and above are control frames.
    const bool control = header.op >= 8;
    // Sends a close frame with the code, stops all further parsing by setting close_after_write_
    // and discarding the buffer, and returns false to end the loop.
    const auto refuse = [this](std::uint16_t code) {
        begin_close(code);
        close_after_write_ = true;
        input_.clear();
        return false;
    };
    // Every client frame must be masked and have all three reserved bits clear.
    if (!header.masked || header.rsv != 0) {
        return refuse(websocket::close_code::protocol_error);
    }
    if (control) {
        // Control frames may not be fragmented and carry at most 125 bytes; opcodes 11 to 15 are
        // unknown.
        if (!header.fin || header.payload_size > 125 || header.op > 10) {
            return refuse(websocket::close_code::protocol_error);
        }
    } else {
        // A continuation (op 0) is allowed only inside a message, and a text or binary frame only
        // outside one. Opcodes 3 to 7 are unknown.
        if (header.op > 2 || (header.op == 0) != in_message_) {
            return refuse(websocket::close_code::protocol_error);
        }
        // Checked before anything is allocated for the payload.
        if (header.payload_size > limits::max_websocket_message ||
            message_.size() + header.payload_size > limits::max_websocket_message) {
            return refuse(websocket::close_code::too_big);
        }
    }
    // read_header succeeded, so header_size fits in input_. A masked frame with a 10-byte payload
    // waits for 2 + 4 + 10 = 16 bytes.
    if (input_.size() - header.header_size < header.payload_size) {
        return false;
    }
    std::string payload = input_.substr(header.header_size, static_cast<std::size_t>(header.payload_size));
    input_.erase(0, header.header_size + static_cast<std::size_t>(header.payload_size));
    websocket::unmask(payload, header.mask);
    if (!control) {
        // A text or binary frame starts a new message: it records the type and resets both the
        // buffer and the UTF-8 state. Continuations keep both.
        if (header.op != 0) {
            message_op_ = header.op;
            in_message_ = true;
            message_.clear();
            message_text_.reset();
        }
        const bool text = message_op_ == static_cast<std::uint8_t>(websocket::opcode::text);
        // Text is checked per fragment, so a bad byte is refused as soon as it arrives, even when
        // a character spans fragments.
        if (text && !message_text_.feed(payload)) {
            return refuse(websocket::close_code::invalid_payload);
        }
        message_ += payload;
        if (header.fin) {
            // At the final fragment the text must also end on a character boundary.
            if (text && !message_text_.complete()) {
                return refuse(websocket::close_code::invalid_payload);
            }
            in_message_ = false;
            const std::string message = std::move(message_);
            message_.clear();
            // A message that completes after the server's close frame went out is not delivered.
            if (service_.on_message && !close_sent_) {
                guarded("message", [&] { service_.on_message(shared_from_this(), message); });
            }
        }
        return true;
    }
    deliver(header.op, payload);
    return io_.is_open() && !close_after_write_;
}

void websocket_connection::deliver(std::uint8_t op, std::string& payload) {
    // A ping is answered with a pong carrying the same payload, unless a close frame was already
    // sent; after that the server sends no more frames.
    if (op == static_cast<std::uint8_t>(websocket::opcode::ping)) {
        if (!close_sent_) {
            queue(websocket::make_frame(websocket::opcode::pong, payload));
        }
        return;
    }
    if (op != static_cast<std::uint8_t>(websocket::opcode::close)) {
        return;  // pongs
    }
    // Further sends are refused. If the server has not closed yet, it answers with the code from
    // close_reply_code; if it has, this frame is the client's reply.
    stop_sending();
    if (!close_sent_) {
        begin_close(websocket::close_reply_code(payload));
    }
    // Either side's close frame has now been answered: the handshake is over.
    close_after_write_ = true;
    // do_write lingers at once if nothing is left to write; otherwise it lingers after the last
    // write completes.
    do_write();
}

void websocket_connection::begin_close(std::uint16_t code) {
    stop_sending();
    if (!io_.is_open() || close_sent_) {
        return;
    }
    close_sent_ = true;
    queue(websocket::make_close_frame(code));
    // The connection is ended if the handshake has not finished within
    // limits::websocket_close_timeout.
    close_timer_->expires_after(limits::websocket_close_timeout);
    close_timer_->async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error) {
            self->shutdown();
        }
    });
}

void websocket_connection::linger() {
    // Closing with unread input would reset the connection, and the peer could read the reset
    // in place of the close frame: send the end of the stream, then drop what still arrives (the
    // reads go on) until the peer ends its side or time is up.
    if (lingering_ || !io_.is_open()) {
        return;
    }
    lingering_ = true;
    asio::error_code ignored;
    io_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    // Rearming the same timer cancels the close timeout's wait, so only the linger deadline
    // remains.
    close_timer_->expires_after(limits::linger_time);
    close_timer_->async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error) {
            self->shutdown();
        }
    });
}

// The worker thread's path for the handshake reply, pongs and close frames. These count in
// queued_bytes_ like sent messages but are not checked against the limit.
void websocket_connection::queue(std::string frame) {
    {
        std::lock_guard lock(mutex_);
        queued_bytes_ += frame.size();
    }
    io_.append(std::move(frame));
    do_write();
}

void websocket_connection::do_write() {
    // One write runs at a time; its handler calls do_write again for whatever was queued
    // meanwhile.
    if (!io_.is_open() || io_.writing()) {
        return;
    }
    if (io_.empty()) {
        // With everything written and the handshake settled, the connection lingers.
        if (close_after_write_) {
            linger();
        }
        return;
    }
    io_.write([self = shared_from_this()](const asio::error_code& error, std::size_t written) {
        {
            std::lock_guard lock(self->mutex_);
            // The count drops even on error or after close, since these bytes have left the queue
            // either way.
            self->queued_bytes_ -= written;
        }
        if (!self->io_.is_open()) {
            return;
        }
        if (error) {
            self->shutdown();
            return;
        }
        self->do_write();
    });
}

}  // namespace morvex::gateway::http::server
