#pragma once

// A vault on a test-driven executor, with MQTT and WebSocket handles that record what reaches
// them, and documents of small devices.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/manager.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault::testing {

using nlohmann::json;

// What the hooks handed to the MQTT and WebSocket handles, in order.
struct recorder {
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> published;  // topic, payload
    std::vector<json> sent;

    mqtt::handle::manager mqtt_handle();
    ws::handle::manager ws_handle();
    // "events/S1" for each publication, in order.
    std::vector<std::string> topics() const;
    // "add_event S1" for each message, in order.
    std::vector<std::string> messages() const;
    void clear();
};

// A device document with one value per channel ({"magnitude", "timestamp", "unit"}).
json device_document(const std::string& serial, const std::string& model, const std::vector<std::string>& channels);
// The same with an "exhaustive" marker and an "uncalibrated_value" per channel.
json exhaustive_document(const std::string& serial, const std::string& model,
                         const std::vector<std::string>& channels);
json product_document(const std::string& model);
json exhaustive_product_document(const std::string& model);
// A patch that sets every channel's magnitude.
json magnitude_patch(const std::vector<std::string>& channels, double magnitude);

struct vault_fixture {
    explicit vault_fixture(bool initialise = true);

    void add(const std::string& serial, const std::string& interface, const std::string& model,
             const std::vector<std::string>& channels = {"temperature"});
    void remove(const std::string& serial, const std::string& interface);
    void update(const std::string& serial, const std::string& interface, const json& patch, const json& exhaustive);
    // Runs every posted event.
    void drain();

    // One line over every store, count and binding:
    // "usb[S1] xusb[S1] lum[] xlum[] hub[] | products usb[M] xusb[M] lum[] xlum[] hub[] |
    //  counts usb{M=1} lum{} hub{} | bound{S1=usbvesko} models{S1=M}"
    std::string summary() const;

    asio::io_context io;
    recorder record;
    std::shared_ptr<manager> vault;
};

}  // namespace morvex::gateway::vault::testing
