#include "http/routes/device_handlers.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/gateway/http/routes/sea_level_pressure.hpp"
#include "morvex/gateway/http/routes/send_json.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/vault/json/measurement.hpp"

namespace morvex::gateway::http::routes::detail {

namespace {

void keep_awake(const std::shared_ptr<sleep::manager>& sleep) {
    if (sleep) {
        sleep->stay_awake();
    }
}

nlohmann::json devices_of(const vault::manager& vault, family of) {
    return of == family::usb ? vault.usb_devices() : vault.lumivane_devices();
}

nlohmann::json products_of(const vault::manager& vault, family of) {
    return of == family::usb ? vault.usb_products() : vault.lumivane_products();
}

}  // namespace

int devices(const context_ptr& ctx, const std::shared_ptr<sleep::manager>& sleep,
            const std::shared_ptr<vault::manager>& vault, family of, version_step step) {
    keep_awake(sleep);
    nlohmann::json reply = nlohmann::json::object();
    reply["devices"] = devices_of(*vault, of);
    if (step.erase_hub_serial) {
        for (auto& [serial, device] : reply["devices"].items()) {
            common::json::erase(device, {"/connections/lumivane/serial"}, true);
        }
    }
    reply["products"] = products_of(*vault, of);
    double configured = 0.0;
    double requested = 0.0;
    if (step.sea_level && sea_level_pressure_requested(ctx, vault, configured, requested)) {
        adjust_channels_for_sea_level_pressure(reply["devices"], configured, requested);
    }
    return send_json(reply, 200, ctx);
}

int measurements(const context_ptr& ctx, const std::shared_ptr<sleep::manager>& sleep,
                 const std::shared_ptr<vault::manager>& vault, family of, version_step step) {
    keep_awake(sleep);
    nlohmann::json reply = vault::get_measurements(devices_of(*vault, of));
    double configured = 0.0;
    double requested = 0.0;
    if (step.sea_level && sea_level_pressure_requested(ctx, vault, configured, requested)) {
        for (auto& entry : reply) {
            adjust_values_for_sea_level_pressure(entry, configured, requested);
        }
    }
    return send_json(reply, 200, ctx);
}

int measurement(const context_ptr& ctx, const std::shared_ptr<sleep::manager>& sleep,
                const std::shared_ptr<vault::manager>& vault, family of, version_step step) {
    keep_awake(sleep);
    const std::string serial = ctx->request.param("serial");
    if (serial.empty()) {
        return send_json({{"message", "empty serial provided"}}, 404, ctx);
    }
    nlohmann::json entry;
    if (!vault::get_measurement(devices_of(*vault, of), serial, entry)) {
        return send_json({{"message", "unable to find serial(" + serial + ")"}}, 404, ctx);
    }
    double configured = 0.0;
    double requested = 0.0;
    if (step.sea_level && sea_level_pressure_requested(ctx, vault, configured, requested)) {
        adjust_values_for_sea_level_pressure(entry, configured, requested);
    }
    return send_json(entry, 200, ctx);
}

}  // namespace morvex::gateway::http::routes::detail
