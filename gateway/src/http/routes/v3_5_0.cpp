/*
 * Registers the 3.5.0 route set, whose only handler is the USB device list, through the shared
 * table-driven registration. The handler forwards to the common device code with this version's
 * step setting from the route table.
 */
#include "morvex/gateway/http/routes/v3_5_0.hpp"

#include <utility>

#include "http/routes/route_sets.hpp"

namespace morvex::gateway::http::routes {

namespace {

constexpr const detail::route_set_row& v3_5_0_row = detail::route_sets.v3_5_0;

}  // namespace

bool v3_5_0::init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
                  std::shared_ptr<vault::manager> vault_manager) {
    // The row, the handler table, this object's state and the moved-in managers go to the shared
    // registration, whose result becomes init's result.
    return detail::register_route_set(service, v3_5_0_row, *this, {.usb_devices = &v3_5_0::usb_devices},
                                      {initialized, sleep, &vault}, std::move(sleep_manager), std::move(vault_manager));
}

int v3_5_0::usb_devices(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager,
                        std::shared_ptr<vault::manager> vault_manager) {
    return detail::devices(ctx, sleep_manager, vault_manager, detail::family::usb, v3_5_0_row.step);
}

}  // namespace morvex::gateway::http::routes
