/*
 * Owns one HTTP server, the service it dispatches to and a router over the given route sets, and
 * needs its calls in order: construct with a port, init once with the managers and the WebSocket
 * handle, then start to bind. init lets the router register every route set's routes on the
 * service and hands the WebSocket service to the server's config. start checks the port, binds,
 * and on failure asks listen_failure for the system's reason so the log says why. The destructor
 * calls stop, so the server stops when the manager goes away.
 */
#pragma once

// The HTTP server of the service on 127.0.0.1 and the configured port, with its routes; the
// same listener carries the WebSocket upgrades.

#include <memory>
#include <string>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/http/listen_failure.hpp"
#include "morvex/gateway/http/router.hpp"
#include "morvex/gateway/http/server/server.hpp"
#include "morvex/gateway/http/server/service.hpp"
#include "morvex/gateway/ws/handle.hpp"

namespace morvex::gateway::http {

template <typename... RouteSets>
class manager : public std::enable_shared_from_this<manager<RouteSets...>> {
public:
    // config.service points at this object's own service member; declaring the copy operations
    // deleted also removes the implicit moves, so the manager cannot be relocated and the pointer
    // stays valid.
    explicit manager(int port) : port(port) {
        http_server.config.host = "127.0.0.1";
        http_server.config.service = &service;
    }
    ~manager() { stop(); }
    manager(const manager&) = delete;
    manager& operator=(const manager&) = delete;

    bool init(std::shared_ptr<sleep::manager> sleep_manager, std::shared_ptr<vault::manager> vault_manager,
              std::shared_ptr<device::usb::manager> usb_manager, std::shared_ptr<mqtt::manager> mqtt_manager,
              ws::handle::manager ws_handle) {
        // A second init is refused rather than run again, so routes are never registered twice on
        // the same service.
        if (initialized) {
            MORVEX_LOG(warning, "HTTP manager is already initialized");
            return false;
        }
        if (!router.init(service, std::move(sleep_manager), std::move(vault_manager), std::move(usb_manager),
                         std::move(mqtt_manager))) {
            MORVEX_LOG(warning, "failed to initialize HTTP routes");
            return false;
        }
        // The WebSocket handle is stored only after every route set succeeded; on failure
        // initialized stays false and start refuses to bind.
        ws = std::move(ws_handle);
        http_server.config.ws = ws.service;
        initialized = true;
        return true;
    }

    // As above, with the handle built from the WebSocket manager (none when it is empty).
    template <typename Ws>
    bool init(std::shared_ptr<sleep::manager> sleep_manager, std::shared_ptr<vault::manager> vault_manager,
              std::shared_ptr<device::usb::manager> usb_manager, std::shared_ptr<mqtt::manager> mqtt_manager,
              std::shared_ptr<Ws> ws_manager) {
        return init(std::move(sleep_manager), std::move(vault_manager), std::move(usb_manager),
                    std::move(mqtt_manager), ws_manager ? ws::handle::manager(ws_manager) : ws::handle::manager{});
    }

    // Binds at once; false when the port is out of range, in use or may not be bound. A port of
    // 0 or below opens no listener.
    bool start() {
        if (!initialized) {
            MORVEX_LOG(warning, "HTTP manager is not initialized");
            return false;
        }
        // A port of 0 or below counts as success without binding, e.g. 0 or -5 log "started";
        // 70000 skips the bind, leaves listening false and logs the failure.
        bool listening = port <= 0;
        if (port > 0 && port <= 65535) {
            http_server.config.port = static_cast<std::uint16_t>(port);
            listening = http_server.start();
        }
        if (!listening) {
            MORVEX_LOG(error, "http server failed to start on port({})", port);
            log_listen_failure();
            return false;
        }
        MORVEX_LOG(info, "http server started on port({})", port);
        return true;
    }

    int get_port() const { return port; }

    void stop() {
        MORVEX_LOG(info, "stopping http server");
        http_server.stop();
        MORVEX_LOG(info, "http server stopped");
    }

private:
    // When listen_failure returns empty, only the general error line is logged.
    void log_listen_failure() const {
        const std::string reason = listen_failure(http_server.config.host, port);
        if (!reason.empty()) {
            MORVEX_LOG(error, "http server cannot listen on {}:{}: {}", http_server.config.host, port, reason);
        }
    }

    // Kept as given; its range is checked only in start.
    int port;
    bool initialized = false;
    ws::handle::manager ws;
    server::service service;
    server::server http_server;
    http::router<RouteSets...> router;
};

// The instance the service runs.
using service_manager = manager<routes::info, routes::v3_5_0, routes::v3_6_0, routes::v3_7_0, routes::v3_8_0,
                                routes::expert::v3_6_0>;

}  // namespace morvex::gateway::http
