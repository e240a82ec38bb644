/*
 * Serves GET /morvex-service-info with a JSON document holding the vault's service name, an "ok"
 * status and the build version parts. init stores the sleep and vault managers and registers the
 * route once. The handler then asks the sleep manager to stay awake and sends the document built
 * on the first request.
 */
#include "morvex/gateway/http/routes/info.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/http/routes/send_json.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/protocol/definitions/constants/version.hpp"

namespace morvex::gateway::http::routes {

nlohmann::json service_info_document(const std::string& service_name) {
    return {{"service_name", service_name},
            {"status", "ok"},
            {"version",
             {{"major", version::version_major},
              {"minor", version::version_minor},
              {"patch", version::version_patch},
              {"tag", version::git_tag},
              {"tweak", version::version_tweak}}}};
}

bool info::init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
                std::shared_ptr<vault::manager> vault_manager) {
    // A second init is refused before any assignment, so the route is not added twice and the held
    // managers are not replaced.
    if (initialized) {
        MORVEX_LOG(warning, "HTTP info routes are already initialized");
        return false;
    }
    sleep = std::move(sleep_manager);
    vault = std::move(vault_manager);
    // The route calls through this, so the info object has to live as long as the service can
    // route to it. The sleep member is read at request time.
    service.add("GET", "/morvex-service-info",
                [this](const std::shared_ptr<server::context>& ctx) { service_info(ctx, sleep); });
    initialized = true;
    return true;
}

int info::service_info(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager) {
    // A null sleep manager is allowed; the reply is sent either way.
    if (sleep_manager) {
        sleep_manager->stay_awake_coalesced();
    }
    // Built at the first request and kept: the name and the version never change.
    static const nlohmann::json document = service_info_document(vault->service_name());
    return send_json(document, 200, ctx);
}

}  // namespace morvex::gateway::http::routes
