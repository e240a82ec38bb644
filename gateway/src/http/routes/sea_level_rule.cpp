/*
 * Decides for each request whether altitudes must be recomputed. It reads the sea_level_pressure
 * query parameter, parses it, and compares it with the pressure configured in the vault.
 */
#include "morvex/gateway/http/routes/sea_level_pressure.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/string/strings.hpp"
#include "morvex/gateway/vault/manager.hpp"

namespace morvex::gateway::http::routes {

double default_sea_level_pressure(const std::shared_ptr<vault::manager>& vault) {
    return configured_sea_level_pressure(vault->configuration());
}

bool sea_level_pressure_requested(const std::shared_ptr<server::context>& ctx,
                                  const std::shared_ptr<vault::manager>& vault, double& configured,
                                  double& requested) {
    const std::string text = ctx->request.param("sea_level_pressure");
    // A missing or empty parameter leaves configured and requested untouched and returns false.
    if (text.empty()) {
        return false;
    }
    requested = standard_sea_level_pressure;
    // Text that does not parse is logged in escaped form and replaced by the standard pressure,
    // which is then compared like any other request.
    if (!common::try_to_double(text, requested)) {
        requested = standard_sea_level_pressure;
        MORVEX_LOG(warning, "invalid sea_level_pressure parameter({}): using default({})", common::loggable_text(text),
                   standard_sea_level_pressure);
    }
    configured = default_sea_level_pressure(vault);
    // True only when the two pressures differ by more than the tolerance of
    // same_sea_level_pressure. vault must be non-null here.
    return !same_sea_level_pressure(configured, requested);
}

}  // namespace morvex::gateway::http::routes
