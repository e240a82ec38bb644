#include "morvex/gateway/http/routes/v3_5_0.hpp"

#include <utility>

#include "http/routes/device_handlers.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::gateway::http::routes {

bool v3_5_0::init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
              std::shared_ptr<vault::manager> vault_manager) {
    if (initialized) {
        MORVEX_LOG(warning, "HTTP v3.5.0 routes are already initialized");
        return false;
    }
    sleep = std::move(sleep_manager);
    vault = std::move(vault_manager);
    service.add("GET", "/3.5.0/devices/usb", [this](const std::shared_ptr<server::context>& ctx) { return usb_devices(ctx, sleep, vault); });
    initialized = true;
    return true;
}

int v3_5_0::usb_devices(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
            std::shared_ptr<vault::manager> vault_manager) {
    return detail::devices(ctx, sleep_manager, vault_manager, detail::family::usb, {false, false});
}

}  // namespace morvex::gateway::http::routes
