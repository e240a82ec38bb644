/*
 * Drives one HTTP connection: reads bytes into an input buffer, feeds them to the request reader,
 * and handles each complete request in order. Handling means a guard check, then either a
 * WebSocket upgrade or a route lookup, and the reply goes onto the write queue. Reading pauses
 * while output is backpressured, after a reply that closes, or while an upgrade waits for earlier
 * replies, and finished writes resume it. One steady timer serves both the request deadline and
 * the linger period, and a generation counter makes stale waits return without acting. Async
 * callbacks hold shared_from_this, keeping the object alive until they run.
 */
#include "http/server/http_connection.hpp"

#include <utility>

#include "http/server/limits.hpp"
#include "http/server/refusal_log.hpp"
#include "http/server/reply.hpp"
#include "http/server/request_guard.hpp"
#include "http/server/url.hpp"
#include "http/server/websocket_connection.hpp"
#include "http/server/websocket_handshake.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/run_guarded.hpp"
#include "morvex/gateway/http/server/service.hpp"
#include "morvex/gateway/ws/websocket_service.hpp"

namespace morvex::gateway::http::server {

http_connection::http_connection(asio::ip::tcp::socket socket, connection_manager& manager, const settings& config)
    : io_(std::move(socket)), manager_(manager), config_(config) {
    // Optional so that shutdown and upgrade can destroy the timer. That cancels its wait, and
    // arm_deadline and the callbacks then see no deadline.
    deadline_.emplace(io_.socket().get_executor());
}

void http_connection::start() {
    // The deadline starts before the first read, so a peer that connects and sends nothing is
    // closed once request_timeout passes.
    arm_deadline();
    do_read();
}

void http_connection::shutdown() {
    // A second shutdown, or one after the socket was released, finds it closed and does nothing.
    if (!io_.is_open()) {
        return;
    }
    io_.close();
    deadline_.reset();
    // The manager may hold the last reference; keep stops this object being destroyed while
    // shutdown is still running.
    const auto keep = shared_from_this();
    manager_.remove(this);
}

void http_connection::arm_deadline() {
    // After shutdown or upgrade the timer is gone and no deadline is armed.
    if (!deadline_) {
        return;
    }
    // Moving the deadline is only a store: one timer wait is kept, and on expiry it waits again
    // for what is left when the deadline has moved meanwhile.
    request_deadline_ = std::chrono::steady_clock::now() + config_.request_timeout;
    if (!deadline_waiting_) {
        wait_for_deadline();
    }
}

void http_connection::wait_for_deadline() {
    deadline_waiting_ = true;
    // linger increments the generation, so a deadline wait begun earlier returns without acting.
    const auto generation = deadline_generation_;
    deadline_->expires_at(request_deadline_);
    deadline_->async_wait([self = shared_from_this(), generation](const asio::error_code& error) {
        if (generation != self->deadline_generation_ || !self->deadline_) {
            return;
        }
        // Cleared before the error check, so after a cancelled wait a later arm_deadline starts a
        // fresh one.
        self->deadline_waiting_ = false;
        if (error) {
            return;
        }
        // With a 30 s timeout armed at 0, a request handled at 20 moves the deadline to 50. The
        // wait fires at 30, finds 30 < 50, and waits again until 50.
        if (std::chrono::steady_clock::now() >= self->request_deadline_) {
            self->shutdown();
        } else {
            self->wait_for_deadline();
        }
    });
}

// At or above max_pending_output (1 MiB) of queued output, reading and request processing pause
// until a write brings it below.
bool http_connection::backpressured() const { return io_.size() >= limits::max_pending_output; }

void http_connection::do_read() {
    // Only one read is ever outstanding. No more input is taken once a closing reply or a pending
    // upgrade is queued, or while output is backpressured.
    if (!io_.is_open() || reading_ || close_after_write_ || upgrade_request_ || backpressured()) {
        return;
    }
    reading_ = true;
    io_.read([self = shared_from_this()](const asio::error_code& error, std::size_t size) {
        self->reading_ = false;
        if (!self->io_.is_open()) {
            return;
        }
        if (error) {
            self->shutdown();
            return;
        }
        // Once lingering, incoming data is dropped unparsed and drain takes over the reads.
        if (self->lingering_) {
            self->drain();
            return;
        }
        self->input_.append(self->io_.received(size));
        self->process();
        // do_read returns at once if processing queued a closing reply, parked an upgrade, or
        // filled the output.
        self->do_read();
    });
}

void http_connection::process() {
    while (io_.is_open() && !close_after_write_ && !upgrade_request_ && !backpressured() &&
           input_offset_ < input_.size()) {
        // feed returns how many bytes it took. Bytes it did not take stay in input_ for the next
        // pass.
        const std::size_t taken = reader_.feed(input_.data() + input_offset_, input_.size() - input_offset_);
        input_offset_ += taken;
        // The interim 100 Continue is queued ahead of the request's final reply.
        if (reader_.take_continue_request()) {
            queue("HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (reader_.current() == request_reader::state::failed) {
            // refuse queues a closing reply, so parsing stops here and nothing after the bad
            // request is read.
            refuse(reader_.failure_status());
            break;
        }
        if (reader_.current() != request_reader::state::complete) {
            break;
        }
        // From now on waiting_for_request is false between requests, unless the reader has begun a
        // new one.
        handled_any_ = true;
        handle(reader_.current_request());
        reader_.next();
        // Each pipelined request gets a full timeout of its own, counted from the end of the one
        // before.
        arm_deadline();
    }
    // When everything is consumed the buffer is emptied. Otherwise the handled prefix is erased
    // only past 64 KiB: with 70 KiB handled of 80, the first 70 go and the other 10 KiB move to
    // offset 0.
    if (input_offset_ == input_.size()) {
        input_.clear();
        input_offset_ = 0;
    } else if (input_offset_ > limits::input_compaction_offset) {
        input_.erase(0, input_offset_);
        input_offset_ = 0;
    }
}

void http_connection::handle(request& req) {
    std::string raw_path;
    std::string query;
    split_target(req.target, raw_path, query);
    req.path = percent_decode(raw_path, false);
    // Routing splits the raw path, while handlers see the percent-decoded req.path.
    const auto segments = split_path(raw_path);

    auto ctx = std::make_shared<context>();
    ctx->response.takes_shared_body = true;
    // Read from req before it is moved into the context.
    const bool head_request = req.method == "HEAD";
    const bool keep_alive = reader_.keep_alive();
    const bool is_upgrade = reader_.is_upgrade();
    ctx->request = std::move(req);
    auto& request = ctx->request;

    // A guard refusal is logged through the server's rate limiter and answered without routing.
    if (const auto refusal = check_request(request)) {
        log_refusal(*refusal, manager_.refusal_log());
        ctx->response.status = refusal->status;
        // A HEAD answer states the length the GET's body would have, and sends none of it.
        run_error_handler(ctx);
        // Which host a request without one sure Host was meant for cannot be told: close.
        answer(ctx, head_request, keep_alive && !is_upgrade && refusal->status != 400);
        return;
    }
    // Only considered when the reader saw an upgrade and a WebSocket service is configured.
    const bool asks_for_websocket = is_upgrade && config_.ws != nullptr && websocket::asks_for_websocket(request);
    if (asks_for_websocket && websocket::is_upgrade_request(request)) {
        // A handshake refused here gets its own reply format and the connection closes after it.
        if (const int status = websocket::upgrade_refusal(request); status != 0) {
            ctx->response.status = status;
            run_error_handler(ctx);
            queue(websocket::refusal_reply(ctx->response));
            close_after_write_ = true;
            return;
        }
        parse_query(query, request.params);
        // The request is parked. upgrade may return until earlier replies are written, and
        // do_write calls it again.
        upgrade_request_ = std::move(request);
        upgrade();
        return;
    }

    // Path parameters are added after the query ones and overwrite them.
    parse_query(query, request.params);
    const handler* route = nullptr;
    if (config_.service != nullptr) {
        // HEAD is routed as GET; answer then leaves the body out.
        route = config_.service->find(head_request ? "GET" : request.method, segments, request.params);
    }
    if (route != nullptr) {
        // A handler that throws has its partial response discarded for an empty 500.
        if (!common::run_guarded("http handler", [&] { (*route)(ctx); })) {
            ctx->response = response{};
            ctx->response.status = 500;
        }
    } else {
        // No route: 404 for GET or HEAD, 501 for any other method.
        ctx->response.status = (request.method == "GET" || head_request) ? 404 : 501;
    }
    // The error handler fills only empty error replies, so a body a handler set is kept.
    if (ctx->response.status >= 400 && ctx->response.text().empty()) {
        run_error_handler(ctx);
    }
    // Another protocol than WebSocket is not spoken here: answer, then close. The same request as
    // a GET would have been a WebSocket handshake, not this reply: a HEAD that asks for WebSocket
    // states no length.
    answer(ctx, head_request, keep_alive && !is_upgrade, !(head_request && asks_for_websocket));
}

void http_connection::run_error_handler(const std::shared_ptr<context>& ctx) {
    const int status = ctx->response.status;
    // The service's error handler is used if set and it does not throw. Otherwise the response is
    // reset to the same status with a JSON body, e.g. 404 gives {"error":"Not Found"}.
    if (config_.service != nullptr && config_.service->error_handler() &&
        common::run_guarded("http error handler", [&] { config_.service->error_handler()(ctx); })) {
        return;
    }
    ctx->response = response{};
    ctx->response.status = status;
    ctx->response.body = error_body(status);
}

void http_connection::answer(const std::shared_ptr<context>& ctx, bool head_request, bool keep_alive,
                             bool state_length) {
    const auto& request = ctx->request;
    connection_header connection = connection_header::none;
    // HTTP/1.1 keeps the connection by default and gets no Connection header. HTTP/1.0 needs an
    // explicit keep-alive, and any reply that closes states close.
    if (!keep_alive) {
        connection = connection_header::close;
    } else if (request.http_major == 1 && request.http_minor == 0) {
        connection = connection_header::keep_alive;
    }
    // The head is written into the output; a large body is taken over and a shared one referred
    // to, neither copied.
    std::string head;
    append_reply_head(head, ctx->response, connection, state_length);
    io_.append(std::string_view(head));
    if (!head_request) {
        if (ctx->response.shared_body) {
            io_.append(std::move(ctx->response.shared_body));
        } else {
            io_.append(std::move(ctx->response.body));
        }
    }
    // The flag is set after the write has begun. The write's completion finds the queue empty with
    // the flag set and lingers.
    do_write();
    if (!keep_alive) {
        close_after_write_ = true;
    }
}

// No request was parsed, so the context is empty, and the reply always closes the connection.
void http_connection::refuse(int status) {
    auto ctx = std::make_shared<context>();
    ctx->response.status = status;
    run_error_handler(ctx);
    // A HEAD whose head was refused still gets no body.
    answer(ctx, reader_.head_method(), false);
}

void http_connection::upgrade() {
    if (!io_.is_open() || !io_.empty()) {
        // Earlier replies go out first; do_write calls again once they have.
        return;
    }
    auto req = std::move(*upgrade_request_);
    upgrade_request_.reset();
    const std::string reply = websocket::switching_protocols_reply(req);
    // Bytes already read past the handshake belong to the WebSocket stream and are handed to the
    // new connection.
    const std::string rest = input_.substr(input_offset_);
    input_.clear();
    input_offset_ = 0;

    ws::websocket_request opened;
    opened.path = req.path;
    opened.params = req.params;
    auto socket = io_.release();
    // Destroying the timer stops any deadline firing on the released socket.
    deadline_.reset();
    auto channel = std::make_shared<websocket_connection>(std::move(socket), manager_, *config_.ws, rest);
    // Removing this from the manager may drop its last reference, so keep holds it until the
    // method ends. The channel is added before it starts and sends the switching-protocols reply.
    const auto keep = shared_from_this();
    manager_.remove(this);
    manager_.add(channel);
    channel->start(reply, opened);
}

void http_connection::linger() {
    // Closing with unread input would reset the connection and could destroy the reply on its
    // way: stop sending, then drop what still arrives until the peer closes or time is up.
    if (lingering_) {
        return;
    }
    lingering_ = true;
    asio::error_code ignored;
    // Only called with the output empty, so the peer has the whole reply before this half-close.
    io_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    // The new generation makes the pending request-deadline wait return. The same timer then
    // bounds the linger to linger_time (2 s).
    const auto generation = ++deadline_generation_;
    deadline_->expires_after(limits::linger_time);
    deadline_->async_wait([self = shared_from_this(), generation](const asio::error_code& error) {
        // Shuts down only on a real expiry of this linger wait.
        if (!error && generation == self->deadline_generation_) {
            self->shutdown();
        }
    });
    drain();
}

void http_connection::drain() {
    if (!io_.is_open() || reading_) {
        return;
    }
    reading_ = true;
    // The bytes are discarded. A read error, including the peer closing, ends the connection.
    io_.read([self = shared_from_this()](const asio::error_code& error, std::size_t) {
        self->reading_ = false;
        if (!self->io_.is_open()) {
            return;
        }
        if (error) {
            self->shutdown();
            return;
        }
        self->drain();
    });
}

void http_connection::queue(std::string bytes) {
    io_.append(std::move(bytes));
    do_write();
}

void http_connection::do_write() {
    // Only one write is in flight at a time. Its completion calls do_write again for whatever was
    // queued meanwhile.
    if (!io_.is_open() || io_.writing()) {
        return;
    }
    // An empty queue is where a closing reply turns into lingering and a parked upgrade proceeds.
    if (io_.empty()) {
        if (close_after_write_) {
            linger();
        } else if (upgrade_request_) {
            upgrade();
        }
        return;
    }
    io_.write([self = shared_from_this()](const asio::error_code& error, std::size_t written) {
        if (!self->io_.is_open()) {
            return;
        }
        if (error) {
            self->shutdown();
            return;
        }
        // The size before this write finished is the current size plus what was written. With 1.1
        // MiB queued and 0.2 MiB written, 0.9 + 0.2 ≥ 1 MiB, so it was backpressured and is no
        // longer.
        const bool was_backpressured = self->io_.size() + written >= limits::max_pending_output;
        self->do_write();
        if (was_backpressured && !self->backpressured()) {
            // Requests already buffered are processed before more input is read.
            self->process();
            self->do_read();
        }
    });
}

}  // namespace morvex::gateway::http::server
