/*
 * Builds, wires, initialises, starts, stops and releases the service's managers in a fixed order,
 * all working on the one managers struct that create_managers fills. Each manager runs on the
 * executor of its own pool and takes its settings from the config record. init_managers passes
 * managers to each other through handles and shared pointers, and the device sources reach the
 * vault only through guarded handles. Init and start stop at the first failure, log it and give
 * false. stop_managers stops the managers before joining their pools, and release_managers then
 * drops the references, breaking the WebSocket–vault cycle with detach.
 */
#include "harness/managers.hpp"

#include "harness/usb_commands.hpp"
#include "harness/veskonet_commands.hpp"

#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/scope_guard.hpp"
#include "morvex/device/veskonet/serial_guard.hpp"

namespace morvex::server::device {

managers create_managers(const config& record, thread_pools& pools, const std::string& service_name) {
    managers all;
    all.sleep = std::make_shared<gateway::sleep::manager>(
        pools.sleep.get_executor(), record.sleep_awake_duration, record.timer_max_number_drifts,
        record.timer_min_interval, record.sleep_update_interval);
    // The vault takes the whole record as JSON, not the typed fields the other managers get.
    nlohmann::json document;
    to_json(document, record);
    all.vault = std::make_shared<gateway::vault::manager>(pools.vault.get_executor(), service_name, document);
    // The HTTP manager takes no pool executor. first_invalid_setting rejects ports outside 1 to
    // 65535, so the cast to int keeps the value.
    all.http = std::make_shared<gateway::http::service_manager>(static_cast<int>(record.http_port));
    // Its client-update timer runs at the stay-awake manager's update interval.
    all.ws = std::make_shared<gateway::ws::manager<gateway::ws::routes::v3_8_0>>(
        pools.ws.get_executor(), record.timer_max_number_drifts, record.timer_min_interval,
        record.sleep_update_interval);
    // Its clients file lives in the system-wide directory.
    all.veskonet = std::make_shared<morvex::device::veskonet::manager>(
        pools.veskonet.get_executor(), record.timer_max_number_drifts, record.timer_min_interval,
        record.veskonet_udp_port, record.veskonet_server_detection_interval, record.veskonet_client_list_interval,
        record.veskonet_reconnect_backoff_factor, record.veskonet_reconnect_backoff_max, record.veskonet_ping_interval,
        record.veskonet_max_pong_response_timeout, record.veskonet_data_interval, record.veskonet_enable_udp_scan,
        record.veskonet_clients_file, true, record.default_sea_level_pressure);
    all.usb = std::make_shared<morvex::device::usb::manager>(
        pools.usb_execution.get_executor(), pools.usb_detection.get_executor(), record.timer_max_number_drifts,
        record.timer_min_interval, record.usb_client_max_retry, record.usb_client_polling_interval,
        record.usb_client_halvorn_timeout, record.usb_client_timeout, record.usb_detection_interval,
        record.usb_detection_details_interval, record.usb_libusb_interval, record.usb_libusb_max_duration,
        record.usb_libusb_events_processing_timeout, record.usb_kvn380_enable, record.default_sea_level_pressure);
    // Disabled, the simulator still runs, with no devices.
    all.sim = std::make_shared<morvex::device::sim::manager>(
        pools.sim.get_executor(), record.timer_max_number_drifts, record.timer_min_interval,
        record.sim_manager_interval, record.sim_tick_interval, record.sim_publish_interval,
        record.sim_enable ? record.sim_devices : nlohmann::json::object(), record.default_sea_level_pressure,
        record.sim_noise_harmonics, record.sim_noise_fast_ratio, record.sim_noise_slow_period);
    // Last of the managers.
    all.mqtt = std::make_shared<gateway::mqtt::manager>(
        pools.mqtt.get_executor(), record.timer_max_number_drifts, record.timer_min_interval,
        record.mqtt_update_interval, record.mqtt_clients_file, record.mqtt_clients_qos, record.mqtt_clients_retain,
        record.mqtt_clients_defaults_clean_session, record.mqtt_clients_defaults_host,
        record.mqtt_clients_defaults_keep_alive, record.mqtt_clients_defaults_port,
        record.mqtt_clients_defaults_protocol_version, record.mqtt_clients_defaults_ssl,
        record.mqtt_clients_defaults_reconnect_enable, record.mqtt_clients_defaults_reconnect_min_delay,
        record.mqtt_clients_defaults_reconnect_max_delay, record.mqtt_clients_defaults_username,
        record.mqtt_clients_defaults_password);
    return all;
}

bool init_managers(managers& all, const default_units& units) {
    // Maps the i-th default unit to its protocol code. The vault takes ten of them, indices 0 to
    // 9, so units must hold at least ten entries.
    const auto code = [&units](std::size_t i) { return protocol::unit_code_of(units[i]); };
    // The vault initialises before MQTT and WebSocket, so here it only takes handles to those
    // managers, which are created but not yet initialised.
    if (!all.vault->init_impl(code(0), code(1), code(2), code(3), code(4), code(5), code(6), code(7), code(8),
                              code(9), gateway::mqtt::handle::manager{all.mqtt}, gateway::ws::handle::manager(all.ws))) {
        MORVEX_LOG(warning, "failed to initialize vault manager");
        return false;
    }
    // Made only after the vault initialised; every device source below gets its view of the vault
    // from this handle.
    all.vault_handle = morvex::device::handle::vault::make(all.vault);
    // A hub device never evicts a USB sensor or simulated device of the same serial.
    const auto guarded = morvex::device::veskonet::refuse_foreign_serials(all.vault_handle);
    // The hub manager gets the hubs view of the guarded handle, while USB and the simulator share
    // its usb view.
    if (!all.veskonet->init(guarded.hubs)) {
        MORVEX_LOG(warning, "failed to initialize veskonet manager");
        return false;
    }
    if (!all.usb->init(guarded.usb)) {
        MORVEX_LOG(warning, "failed to initialize USB manager");
        return false;
    }
    if (!all.sim->init(guarded.usb)) {
        MORVEX_LOG(warning, "failed to initialize sim manager");
        return false;
    }
    // The WebSocket commands reach the USB and hub managers only through these adapters, which
    // forward each call to the manager they wrap.
    if (!all.ws->init(all.sleep, all.vault, std::make_shared<usb_commands>(all.usb),
                      std::make_shared<veskonet_commands>(all.veskonet))) {
        MORVEX_LOG(warning, "failed to initialize WS manager");
        return false;
    }
    if (!all.http->init(all.sleep, all.vault, all.usb, all.mqtt, gateway::ws::handle::manager(all.ws))) {
        MORVEX_LOG(warning, "failed to initialize HTTP manager");
        return false;
    }
    // A broker client that connects gets every stored device from the vault first. The vault
    // already holds the MQTT manager through its handle: this way back holds the vault weakly.
    all.mqtt->set_replay([vault = std::weak_ptr<gateway::vault::manager>(all.vault)](auto deliver) {
        // Once the vault is released, the lock fails and a connecting client gets no replay.
        if (const auto target = vault.lock()) {
            target->on_mqtt_client_connected(std::move(deliver));
        }
    });
    // Last of all initialisations.
    if (!all.mqtt->init()) {
        MORVEX_LOG(warning, "failed to initialize MQTT manager");
        return false;
    }
    return true;
}

bool start_managers(managers& all) {
    // Each start runs only if every earlier start succeeded; on a failure, the managers already
    // started are left running.
    if (!all.sleep->start()) {
        MORVEX_LOG(warning, "failed to start sleep manager");
        return false;
    }
    if (!all.mqtt->start()) {
        MORVEX_LOG(warning, "failed to start MQTT manager");
        return false;
    }
    if (!all.veskonet->start()) {
        MORVEX_LOG(warning, "failed to start veskonet manager");
        return false;
    }
    if (!all.usb->start()) {
        MORVEX_LOG(warning, "failed to start USB manager");
        return false;
    }
    if (!all.sim->start()) {
        MORVEX_LOG(warning, "failed to start sim manager");
        return false;
    }
    if (!all.ws->start()) {
        MORVEX_LOG(warning, "failed to start WS manager");
        return false;
    }
    // Last of all starts.
    if (!all.http->start()) {
        // The log gives the configured port, which the HTTP manager took at creation.
        MORVEX_LOG(warning, "http server failed to start on port({}): skipping...", all.http->get_port());
        return false;
    }
    return true;
}

// Each pointer is checked, so this also works on a set that was never created or was created only
// in part.
void stop_managers(managers& all, thread_pools& pools) {
    if (all.sleep) {
        all.sleep->stop();
    }
    if (all.veskonet) {
        all.veskonet->stop();
    }
    if (all.usb) {
        all.usb->stop();
    }
    if (all.sim) {
        all.sim->stop();
    }
    // The vault has no stop call here; its pool is joined together with the device sources' pools.
    pools.sleep.join();
    pools.veskonet.join();
    pools.usb_execution.join();
    pools.usb_detection.join();
    pools.sim.join();
    pools.vault.join();
    // The MQTT and WebSocket managers go last: the others may still hand them work while they stop.
    // The devices' removals have reached the MQTT thread by now, so they go out before the
    // clients disconnect.
    common::scope_guard last({}, [&all, &pools] {
        // Runs only after all six earlier pools have joined, so no device source can still hand
        // the MQTT manager new work.
        if (all.mqtt) {
            all.mqtt->stop();
        }
        // The MQTT pool is joined before the WebSocket manager is stopped.
        pools.mqtt.join();
        if (all.ws) {
            all.ws->stop();
        }
        pools.ws.join();
    });
    last.enter();
    last.exit();
}

// MQTT goes first; its replay hook holds the vault only weakly, so dropping it cannot keep the
// vault alive.
void release_managers(managers& all) {
    all.mqtt.reset();
    all.sim.reset();
    all.veskonet.reset();
    all.usb.reset();
    // The vault's hooks hold the WebSocket manager and it holds the vault: its pool is joined,
    // so it lets go of the vault here.
    if (all.ws) {
        all.ws->detach();
    }
    all.ws.reset();
    // The device-side vault handle is cleared before the vault's own pointer is dropped.
    all.vault_handle = {};
    all.http.reset();
    // The sleep manager goes last; the WebSocket and HTTP managers were given it at init.
    all.vault.reset();
    all.sleep.reset();
}

}  // namespace morvex::server::device
