/*
 * Installs the WS v3.8.0 route in the route table. init keeps the four managers and sets handlers
 * for open and receive that call back into this object, no-op close and send hooks, and a triage
 * that passes each message on unchanged. Opening a channel sends it one server-info message, and
 * each received message goes to the endpoint's command dispatcher along with the managers. init
 * succeeds only once, and detach releases the managers.
 */
#include "morvex/gateway/ws/routes/v3_8_0.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/gateway/http/routes/info.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/commands.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/features.hpp"
#include "morvex/gateway/ws/utils/send_json.hpp"
#include "morvex/gateway/ws/utils/server_info.hpp"

namespace morvex::gateway::ws::routes {

bool v3_8_0::init(route_table& routes, std::shared_ptr<sleep::manager> sleep, std::shared_ptr<vault::manager> vault,
                  std::shared_ptr<commands::usb_device_manager> usb,
                  std::shared_ptr<commands::veskonet_device_manager> veskonet) {
    // A second init returns false and leaves both the table and the managers as they were.
    if (initialized) {
        MORVEX_LOG(warning, "WS v3.8.0 routes are already initialized");
        return false;
    }
    sleep_manager = std::move(sleep);
    vault_manager = std::move(vault);
    usb_manager = std::move(usb);
    veskonet_manager = std::move(veskonet);
    // Both handlers capture this, so the object must outlive its table entry.
    auto& entry = routes[path];
    entry.on_open = [this](const channel_ptr& channel, const std::string&, const query_params&) {
        return on_open(channel);
    };
    entry.on_receive = [this](const channel_ptr& channel, const std::string& message) {
        on_receive(channel, message);
    };
    entry.on_close = [](const channel_ptr&) {};
    entry.on_send = [](const nlohmann::json&) {};
    // Every message is copied into out as it is, and the result is true for all of them.
    entry.on_send_triage = [](const nlohmann::json& message, nlohmann::json& out) {
        out = message;
        return true;
    };
    initialized = true;
    return true;
}

void v3_8_0::detach() {
    sleep_manager.reset();
    vault_manager.reset();
    usb_manager.reset();
    veskonet_manager.reset();
}

bool v3_8_0::on_open(const channel_ptr& channel) {
    // Built on the first connection and kept: the vault's name never changes after construction.
    static const nlohmann::json info = http::routes::service_info_document(vault_manager->service_name());
    static const nlohmann::json features = endpoints_ws_v3_8_0::features_document();
    // Unlike info and features, the configuration is read and masked again on every open.
    utils::send_json(*channel,
                     utils::server_info(utils::masked_configuration(vault_manager->configuration()), info, features));
    return true;
}

// The managers passed here are the ones held at this moment, and after detach they are empty.
void v3_8_0::on_receive(const channel_ptr& channel, const std::string& message) {
    endpoints_ws_v3_8_0::on_receive(channel, message,
                                    {sleep_manager, vault_manager, usb_manager, veskonet_manager});
}

}  // namespace morvex::gateway::ws::routes
