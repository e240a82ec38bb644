/*
 * Builds the server the HTTP and WebSocket tests run against: JSON routes that echo what they
 * received, one route that throws, an error handler, and WebSocket callbacks that record opens,
 * messages and closes. The callbacks share events_ under mutex_ and notify changed_ after each
 * change, which lets wait_for wake and re-check its predicate. The constructor wires both services
 * into the config and starts the server; the destructor stops it.
 */
#include "http/server/test_server.hpp"

#include <nlohmann/json.hpp>

namespace morvex::gateway::http::testing {

namespace {

// Sets the status and the dumped JSON body on the context and returns the status, so a route can
// simply return reply(...).
int reply(const std::shared_ptr<server::context>& ctx, const nlohmann::json& body, int status = 200) {
    ctx->response.status = status;
    ctx->response.body = body.dump();
    return status;
}

}  // namespace

test_server::test_server(std::chrono::milliseconds request_timeout) {
    service_.add("GET", "/ok", [](const auto& ctx) { return reply(ctx, {{"ok", true}}); });
    service_.add("GET", "/items/{serial}/measurement", [](const auto& ctx) {
        return reply(ctx, {{"path", ctx->request.path}, {"params", ctx->request.params}});
    });
    service_.add("POST", "/body", [](const auto& ctx) {
        return reply(ctx, {{"size", ctx->request.body.size()}, {"head", ctx->request.body.substr(0, 16)}});
    });
    service_.add("GET", "/throws", [](const auto&) -> int { throw std::runtime_error("boom"); });
    // The error handler keeps whatever status the server has already set and wraps it in the body,
    // so a 404 becomes {"error":"E404"} with status 404.
    service_.set_error_handler([](const auto& ctx) {
        return reply(ctx, {{"error", std::string("E") + std::to_string(ctx->response.status)}}, ctx->response.status);
    });

    ws_.on_open = [this](const auto& channel, const ws::websocket_request& request) {
        std::lock_guard lock(mutex_);
        events_.opened.push_back(request);
        events_.last_channel = channel;
        changed_.notify_all();
    };
    ws_.on_message = [this](const auto& channel, const std::string& message) {
        {
            std::lock_guard lock(mutex_);
            events_.messages.push_back(message);
            changed_.notify_all();
        }
        // mutex_ is released by now, so close and send run without it. The second close()
        // exercises a repeated close, and the echo test expects only one close event for this
        // channel.
        if (message == "close-me") {
            channel->close();
            channel->close();
        } else if (message != "quiet") {
            channel->send(message);
        }
    };
    ws_.on_close = [this](const auto& channel) {
        std::lock_guard lock(mutex_);
        events_.closed.push_back(channel->id());
        changed_.notify_all();
    };

    // Port 0 lets the system pick a free port, which port() reads back through bound_port().
    server_.config.port = 0;
    server_.config.service = &service_;
    server_.config.ws = &ws_;
    server_.config.request_timeout = request_timeout;
    server_.start();
}

test_server::~test_server() { server_.stop(); }

// Returns a copy taken under the lock, so callers can read it while callbacks keep appending.
test_server::ws_events test_server::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

bool test_server::wait_for(const std::function<bool(const ws_events&)>& predicate, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked once before waiting and again after each notify_all; false means
    // the timeout passed first.
    return changed_.wait_for(lock, timeout, [&] { return predicate(events_); });
}

}  // namespace morvex::gateway::http::testing
