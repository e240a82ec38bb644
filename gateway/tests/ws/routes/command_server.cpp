/*
 * Builds a test fixture that runs the 3.8.0 WebSocket route on a real HTTP listener, with a vault
 * seeded with a few devices, a sleep manager, and fake USB and veskonet managers that only record
 * what they are asked. The constructor fills the vault and runs its io_context to completion
 * before handing vault, sleep and both fakes to the ws manager, starting it, and then starting the
 * server. Each fake writes every call as one text line into its call_log, which tests compare
 * against their expectations. fake_veskonet can answer add_client at once, later from its own
 * one-thread pool, or park the callback for a test to run. Teardown stops things in the reverse
 * order of startup.
 */
#include "ws/routes/command_server.hpp"

#include <chrono>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "morvex/common/json/document.hpp"

namespace morvex::gateway::ws::testing {
namespace {

using nlohmann::json;

// Every channel of every seeded device carries this same fixed reading; only the channel names
// differ between devices.
json channel_value() { return {{"value", {{"magnitude", 21.5}, {"unit", "°C"}}}}; }

// Builds the device document: model, info with serial and product, and one entry per channel name.
json device(const std::string& serial, const std::string& model, const std::string& product,
            const std::vector<std::string>& channels) {
    // "channels" starts as an empty object, so a device with no channel names still gets an object
    // there and not null.
    json document = {{"model", model}, {"info", {{"serial", serial}, {"product", product}}}, {"channels", json::object()}};
    for (const auto& channel : channels) {
        document["channels"][channel] = channel_value();
    }
    return document;
}

json product_channel(const std::string& unit, bool calibrated) {
    return {{"unit", unit}, {"details", {{"has_user_calibration", calibrated}}}};
}

void add(vault::manager& vault, const std::string& serial, const std::string& interface, const std::string& model,
         const std::string& product, const json& product_channels) {
    std::vector<std::string> names;
    // The channel names come from the product's channel map, so the device and product documents
    // always list the same channels.
    for (const auto& [name, entry] : product_channels.items()) {
        names.push_back(name);
    }
    const json document = device(serial, model, product, names);
    // The product document takes its name from the model, not from the product argument.
    const json product_document = {{"info", {{"name", model}}}, {"channels", product_channels}};
    vault.add_device(serial, interface, model, document, product_document, document, product_document);
}

}  // namespace

// Each recording_usb method only appends its name and arguments as one line to log, e.g.
// "set_asc_enabled(K140,true)"; nothing else happens.
void recording_usb::set_asc_enabled(const std::string& serial, bool enabled) {
    log.add("set_asc_enabled(" + serial + "," + (enabled ? "true" : "false") + ")");
}
void recording_usb::set_frc_value(const std::string& serial, int value) {
    log.add("set_frc_value(" + serial + "," + std::to_string(value) + ")");
}
void recording_usb::set_kz_value(const std::string& serial, int ppm) {
    log.add("set_kz_value(" + serial + "," + std::to_string(ppm) + ")");
}
void recording_usb::clear_all_user_calibration(const std::string& serial) {
    log.add("clear_all_user_calibration(" + serial + ")");
}
void recording_usb::set_user_calibration(const std::string& serial, const std::string& channel, const json& points,
                                         std::uint8_t unit) {
    // Points are written as compact JSON and unit as a number. std::to_string promotes the uint8_t
    // to int, so 2 prints as "2" and not as a character, giving
    // set_user_calibration(CAL1,temperature,[{"x":1,"y":2}],2).
    log.add("set_user_calibration(" + serial + "," + channel + "," + common::json::dump(points) + "," +
            std::to_string(unit) + ")");
}

// join() waits for pending pool work, such as the 200 ms "silent.example" timer, so no callback
// runs after the fake is gone.
fake_veskonet::~fake_veskonet() { pool_.join(); }

asio::any_io_executor fake_veskonet::executor() const { return pool_.get_executor(); }

void fake_veskonet::add_client(const std::string& host, std::uint16_t port, add_client_result result) {
    // The call is logged before any answer, so it is recorded even when the answer is delayed or
    // parked.
    log.add("add_client(" + host + "," + std::to_string(port) + ")");
    if (host == "busy.example") {
        // This refusal is delivered synchronously, on the caller's thread, before add_client
        // returns.
        result(false, "This Lumivane (HUB9) is already connected at 10.0.0.9:4000.");
    } else if (host == "silent.example") {
        // The handler captures the shared timer, which keeps it alive until it fires on the pool's
        // thread; the error code is ignored, and the answer has an empty message.
        auto timer = std::make_shared<asio::steady_timer>(pool_.get_executor(), std::chrono::milliseconds(200));
        timer->async_wait([timer, result](const asio::error_code&) { result(false, ""); });
    } else if (host == "hold.example") {
        // Locked because take_held polls held_ from the test thread.
        std::lock_guard lock(mutex_);
        held_ = std::move(result);
    } else {
        // Any other host is accepted at once, on the caller's thread.
        result(true, "");
    }
}

fake_veskonet::add_client_result fake_veskonet::take_held() {
    // Polls every 10 ms, at most 500 times, so it gives up after about 5 s and returns an empty
    // function.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(mutex_);
            if (held_) {
                // std::exchange leaves held_ empty, so a second call waits for a new parked
                // callback.
                return std::exchange(held_, {});
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

command_server::command_server(json config)
    : vault(std::make_shared<vault::manager>(vault_io.get_executor(), "morvex-device-service", std::move(config))),
      sleep(std::make_shared<sleep::manager>(sleep_io.get_executor(), std::chrono::milliseconds(2000), 10,
                                             std::chrono::milliseconds(1), std::chrono::milliseconds(100))),
      ws(std::make_shared<manager<routes::v3_8_0>>(ws_pool.get_executor(), 10, std::chrono::milliseconds(1),
                                                   std::chrono::milliseconds(100))) {
    // The ws manager is handed to the vault through ws::handle::manager before any device is
    // added.
    vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, {}, ws::handle::manager(ws));
    const json co2 = {{"co2", product_channel("ppm", false)}};
    add(*vault, "K140", "usbvesko", "VCP-KVN140", "VCP-KVN140", co2);
    add(*vault, "K280", "usbvesko", "VCP-KVN280", "VCP-KVN280", co2);
    // A serial with pointer syntax in it is found all the same.
    add(*vault, "S/1", "usbvesko", "VCP-KVN140", "VCP-KVN140", co2);
    // CAL1 has '/' and '~' in its model and a channel named "a/b". Its temperature, raw and a/b
    // channels are flagged for user calibration, and humidity is not.
    add(*vault, "CAL1", "usbvesko", "M/1~x", "M/1~x",
        {{"temperature", product_channel("celsius", true)},
         {"humidity", product_channel("rh", false)},
         {"raw", product_channel("sensor_default", true)},
         {"a/b", product_channel("celsius", true)}});
    // On a hub: not a USB device.
    add(*vault, "H1", "veskonet:HUB1", "VCP-KVN140", "VCP-KVN140", co2);
    // run() returns once no work is left, so whatever the vault queued while seeding has finished
    // before the ws manager is initialised.
    vault_io.run();

    ws->init(sleep, vault, usb, veskonet);
    ws->start();
    // Port 0 lets the system pick a free port; port() reads back the one actually bound.
    server.config.port = 0;
    server.config.service = &http_service;
    server.config.ws = &ws->service;
    server.start();
}

// The server stops first so no new connection arrives. The ws pool is joined before detach and
// vault reset, so no ws handler is still running when they happen.
command_server::~command_server() {
    server.stop();
    ws->stop();
    ws_pool.join();
    ws->detach();
    vault.reset();
}

}  // namespace morvex::gateway::ws::testing
