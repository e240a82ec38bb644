#pragma once

// The versioned route sets in one table, and the one function that registers a set's routes
// from its row and the handlers the set has.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "http/routes/device_handlers.hpp"
#include "http/routes/mqtt_handlers.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/http/routes/managers.hpp"
#include "morvex/gateway/http/server/service.hpp"

namespace morvex::gateway::http::routes::detail {

// A route set: its name in log lines, the prefix of its paths, how its device replies differ
// and how its MQTT replies are worded.
struct route_set_row {
    std::string_view name;
    std::string_view prefix;
    version_step step;
    reply_style style;
};

struct route_set_table {
    route_set_row v3_5_0;
    route_set_row v3_6_0;
    route_set_row v3_7_0;
    route_set_row v3_8_0;
    route_set_row expert_v3_6_0;
};

inline constexpr route_set_table route_sets{
    {"v3.5.0", "/3.5.0", {}, reply_style::success},
    {"v3.6.0", "/3.6.0", {}, reply_style::success},
    {"v3.7.0", "/3.7.0", {.erase_hub_serial = true}, reply_style::message},
    {"v3.8.0", "/3.8.0", {.sea_level = true}, reply_style::message},
    {"expert v3.6.0", "/expert/3.6.0", {}, reply_style::success},
};

// The handler of each route a set serves; a route whose handler is null is not served.
template <typename Set>
struct route_handlers {
    using reader = int (Set::*)(const context_ptr&, std::shared_ptr<sleep::manager>, std::shared_ptr<vault::manager>);
    using administrator = int (Set::*)(const context_ptr&, std::shared_ptr<sleep::manager>,
                                       std::shared_ptr<mqtt::manager>);
    reader usb_devices = nullptr;
    reader usb_measurements = nullptr;
    reader usb_measurement = nullptr;
    reader lumivane_devices = nullptr;
    reader lumivane_measurements = nullptr;
    reader lumivane_measurement = nullptr;
    administrator add_mqtt_clients = nullptr;
    administrator remove_mqtt_client = nullptr;
};

// The members of a route set; a set without a vault or an MQTT manager leaves that one null.
struct route_set_members {
    bool& initialized;
    std::shared_ptr<sleep::manager>& sleep;
    std::shared_ptr<vault::manager>* vault = nullptr;
    std::shared_ptr<mqtt::manager>* mqtt = nullptr;
};

// The init of every versioned set: refuses a second call with the set's warning; otherwise keeps
// the managers and adds the set's routes, each calling its handler with copies of the managers
// the set holds at the time of the request.
template <typename Set>
bool register_route_set(server::service& service, const route_set_row& row, Set& set,
                        const route_handlers<Set>& handlers, route_set_members members,
                        std::shared_ptr<sleep::manager> sleep_manager,
                        std::shared_ptr<vault::manager> vault_manager = nullptr,
                        std::shared_ptr<mqtt::manager> mqtt_manager = nullptr) {
    if (members.initialized) {
        MORVEX_LOG(warning, "HTTP {} routes are already initialized", row.name);
        return false;
    }
    members.sleep = std::move(sleep_manager);
    if (members.vault) {
        *members.vault = std::move(vault_manager);
    }
    if (members.mqtt) {
        *members.mqtt = std::move(mqtt_manager);
    }
    Set* const held = &set;
    const auto add_reader = [&](std::string_view path, typename route_handlers<Set>::reader handler) {
        if (handler) {
            service.add("GET", std::string(row.prefix) + std::string(path),
                        [held, members, handler](const context_ptr& ctx) {
                            (held->*handler)(ctx, members.sleep, *members.vault);
                        });
        }
    };
    const auto add_administrator = [&](std::string_view path, typename route_handlers<Set>::administrator handler) {
        if (handler) {
            service.add("POST", std::string(row.prefix) + std::string(path),
                        [held, members, handler](const context_ptr& ctx) {
                            (held->*handler)(ctx, members.sleep, *members.mqtt);
                        });
        }
    };
    add_reader("/devices/usb", handlers.usb_devices);
    add_reader("/devices/usb/measurements", handlers.usb_measurements);
    add_reader("/devices/usb/{serial}/measurement", handlers.usb_measurement);
    add_reader("/devices/lumivane", handlers.lumivane_devices);
    add_reader("/devices/lumivane/measurements", handlers.lumivane_measurements);
    add_reader("/devices/lumivane/{serial}/measurement", handlers.lumivane_measurement);
    add_administrator("/add_mqtt_clients", handlers.add_mqtt_clients);
    add_administrator("/remove_mqtt_client", handlers.remove_mqtt_client);
    members.initialized = true;
    return true;
}

}  // namespace morvex::gateway::http::routes::detail
