/*
 * Holds the managers and one instance of each route set type, and on init wires them to a server
 * service. The error handler is installed first, then each set's init runs in the order of the
 * template parameters. Overloads of init_route_set, one per set type, choose which managers each
 * set receives, so a type without an overload does not compile. The USB manager is stored but
 * passed to no set.
 */
#pragma once

// Installs the error handler and lets each route set register its routes, in a fixed order.

#include <memory>
#include <tuple>

#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/http/routes/expert/v3_6_0.hpp"
#include "morvex/gateway/http/routes/info.hpp"
#include "morvex/gateway/http/routes/send_json.hpp"
#include "morvex/gateway/http/routes/v3_5_0.hpp"
#include "morvex/gateway/http/routes/v3_6_0.hpp"
#include "morvex/gateway/http/routes/v3_7_0.hpp"
#include "morvex/gateway/http/routes/v3_8_0.hpp"
#include "morvex/gateway/http/server/service.hpp"

namespace morvex::gateway::http {

template <typename... RouteSets>
class router {
public:
    bool init(server::service& http_service, std::shared_ptr<sleep::manager> sleep_manager,
              std::shared_ptr<vault::manager> vault_manager, std::shared_ptr<device::usb::manager> usb_manager,
              std::shared_ptr<mqtt::manager> mqtt_manager) {
        if (initialized) {
            MORVEX_LOG(warning, "HTTP routes are already initialized");
            return false;
        }
        service = &http_service;
        sleep = std::move(sleep_manager);
        vault = std::move(vault_manager);
        usb = std::move(usb_manager);
        mqtt = std::move(mqtt_manager);
        // Answers any error with {"error": reason phrase} under the status already on the
        // response, e.g. 404 gives {"error": "Not Found"}.
        service->set_error_handler([](const std::shared_ptr<server::context>& ctx) {
            const int status = ctx->response.status;
            routes::send_json({{"error", server::reason_phrase(status)}}, status, ctx);
        });
        // Stops at the first set that fails; the sets after it stay uninitialised.
        initialized = std::apply([this](auto&... sets) { return (this->init_route_set(sets) && ...); }, route_sets);
        return initialized;
    }

private:
    bool init_route_set(routes::info& set) {
        return warn_unless(set.init(*service, sleep, vault), "unable to initialize the HTTP info routes");
    }
    bool init_route_set(routes::v3_5_0& set) {
        return warn_unless(set.init(*service, sleep, vault), "unable to initialize the HTTP v3.5.0 routes");
    }
    bool init_route_set(routes::v3_6_0& set) {
        return warn_unless(set.init(*service, sleep, vault, mqtt), "unable to initialize the HTTP v3.6.0 routes");
    }
    bool init_route_set(routes::v3_7_0& set) {
        return warn_unless(set.init(*service, sleep, vault, mqtt), "unable to initialize the HTTP v3.7.0 routes");
    }
    bool init_route_set(routes::v3_8_0& set) {
        return warn_unless(set.init(*service, sleep, vault, mqtt), "unable to initialize the HTTP v3.8.0 routes");
    }
    bool init_route_set(routes::expert::v3_6_0& set) {
        return warn_unless(set.init(*service, sleep, mqtt), "unable to initialize the HTTP expert v3.6.0 routes");
    }
    // Logs only on failure and passes ok through unchanged, so it can sit inside the fold.
    static bool warn_unless(bool ok, const char* text) {
        if (!ok) {
            MORVEX_LOG(warning, "{}", text);
        }
        return ok;
    }

    bool initialized = false;
    // Set by init and not owned; the service must outlive the router.
    server::service* service = nullptr;
    std::shared_ptr<sleep::manager> sleep;
    std::shared_ptr<vault::manager> vault;
    // Kept for the router's lifetime but handed to no route set.
    std::shared_ptr<device::usb::manager> usb;
    std::shared_ptr<mqtt::manager> mqtt;
    std::tuple<RouteSets...> route_sets;
};

}  // namespace morvex::gateway::http
