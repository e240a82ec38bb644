/*
 * Builds the test doubles around a vault manager: a recorder whose MQTT and WebSocket handles
 * append each publication or message under one mutex, generators of small device, product and JSON
 * Patch documents, and a fixture that owns an io_context, the recorder and the vault. The
 * fixture's add feeds four generated documents into add_device, while remove and update pass
 * straight through to the vault. Work the vault posts to the executor runs only when drain polls
 * it. summary flattens the inspected vault state into one line, so a test can check every store
 * with a single string comparison.
 */
#include "vault/vault_fixture.hpp"

#include <fmt/format.h>

namespace morvex::gateway::vault::testing {
namespace {

// Joins each key=value of a map with commas inside braces, in the map's own iteration order; an
// empty map gives "{}", and a map of M1 to 1 and M2 to 2 gives "{M1=1,M2=2}".
template <typename Map>
std::string pairs_of(const Map& map) {
    std::string text;
    for (const auto& [key, value] : map) {
        // The comma is written before every entry except the first, judged by whether anything has
        // been written yet.
        text += (text.empty() ? "" : ",") + fmt::format("{}={}", key, value);
    }
    return "{" + text + "}";
}

// Lists only the keys of a JSON object, as "[S1,S2]", in nlohmann's iteration order, which is
// sorted for the default object type; an empty object gives "[]".
std::string keys_of(const json& object) {
    std::string text;
    for (const auto& item : object.items()) {
        text += (text.empty() ? "" : ",") + item.key();
    }
    return "[" + text + "]";
}

}  // namespace

mqtt::handle::manager recorder::mqtt_handle() {
    mqtt::handle::manager handle;
    // The lambda captures this, so the recorder must outlive every handle it gives out; the mutex
    // lets hooks fire on any thread while a test reads.
    handle.publish = [this](const std::string& topic, const std::string& payload) {
        std::lock_guard<std::mutex> hold(mutex);
        published.emplace_back(topic, payload);
    };
    return handle;
}

ws::handle::manager recorder::ws_handle() {
    ws::handle::manager handle;
    handle.send_message = [this](const json& message) {
        std::lock_guard<std::mutex> hold(mutex);
        sent.push_back(message);
    };
    return handle;
}

// Builds the copy under the lock, so the caller gets a snapshot that later hooks cannot change.
std::vector<std::string> recorder::topics() const {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<std::string> result;
    for (const auto& [topic, payload] : published) {
        result.push_back(topic);
    }
    return result;
}

std::vector<std::string> recorder::messages() const {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<std::string> result;
    for (const auto& message : sent) {
        // A message without a type or serial contributes an empty part, so {"type":"x"} becomes "x
        // ".
        result.push_back(message.value("type", "") + " " + message.value("serial", ""));
    }
    return result;
}

// Lets a test discard what its setup produced, such as the events of the first adds, before the
// step it checks.
void recorder::clear() {
    std::lock_guard<std::mutex> hold(mutex);
    published.clear();
    sent.clear();
}

// Every channel gets the same fixed magnitude 1.5, timestamp and unit, so two generated documents
// differ only in serial, model and channel names; channel_list keeps the given order.
json device_document(const std::string& serial, const std::string& model, const std::vector<std::string>& channels) {
    json device = {{"model", model}, {"info", {{"serial", serial}, {"product", model}}}};
    device["channel_list"] = channels;
    device["channels"] = json::object();
    for (const auto& channel : channels) {
        device["channels"][channel] = {
            {"value", {{"magnitude", 1.5}, {"timestamp", "2026-01-02T03:04:05.678Z"}, {"unit", "°C"}}}};
    }
    return device;
}

json exhaustive_document(const std::string& serial, const std::string& model,
                         const std::vector<std::string>& channels) {
    // Starts from the plain document so both views agree, then copies each channel's value as its
    // uncalibrated_value.
    auto device = device_document(serial, model, channels);
    device["exhaustive"] = true;
    for (const auto& channel : channels) {
        device["channels"][channel]["uncalibrated_value"] = device["channels"][channel]["value"];
    }
    return device;
}

json product_document(const std::string& model) { return {{"info", {{"name", model}}}}; }

json exhaustive_product_document(const std::string& model) {
    return {{"info", {{"name", model}}}, {"exhaustive", true}};
}

// One replace op per channel: channels {"temperature"} and 2.0 give
// [{"op":"replace","path":"/channels/temperature/value/magnitude","value":2.0}]. An empty channel
// list gives an empty array.
json magnitude_patch(const std::vector<std::string>& channels, double magnitude) {
    json patch = json::array();
    for (const auto& channel : channels) {
        patch.push_back({{"op", "replace"}, {"path", "/channels/" + channel + "/value/magnitude"}, {"value", magnitude}});
    }
    return patch;
}

// The vault is built on io's executor, so io must be declared before vault in the struct; it is,
// and member initialisation follows declaration order.
vault_fixture::vault_fixture(bool initialise)
    : vault(std::make_shared<manager>(io.get_executor(), "morvex-device-service", json{{"service", json::object()}})) {
    // With initialise false, the recorder's handles are never given to the vault, so nothing is
    // recorded.
    if (initialise) {
        vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, record.mqtt_handle(),
                         record.ws_handle());
    }
}

void vault_fixture::add(const std::string& serial, const std::string& interface, const std::string& model,
                        const std::vector<std::string>& channels) {
    // All four documents come from the same serial, model and channels.
    vault->add_device(serial, interface, model, device_document(serial, model, channels), product_document(model),
                      exhaustive_document(serial, model, channels), exhaustive_product_document(model));
}

void vault_fixture::remove(const std::string& serial, const std::string& interface) {
    vault->remove_device(serial, interface);
}

void vault_fixture::update(const std::string& serial, const std::string& interface, const json& patch,
                           const json& exhaustive) {
    vault->update_device(serial, interface, patch, exhaustive);
}

// restart is needed because a context that ran out of work stays stopped; poll then runs only the
// handlers ready now and never waits for timers.
void vault_fixture::drain() {
    io.restart();
    io.poll();
}

std::string vault_fixture::summary() const {
    // The fifteen fields always come in this fixed order, so an expected string must list every
    // one of them. Stores contribute only their keys; counts and bindings contribute key=value
    // pairs.
    const auto& s = vault->inspect();
    return fmt::format(
        "usb{} xusb{} lum{} xlum{} hub{} | products usb{} xusb{} lum{} xlum{} hub{} | counts usb{} lum{} hub{} | "
        "bound{} models{}",
        keys_of(s.usb_devices.copy()), keys_of(s.exhaustive_usb_devices.copy()), keys_of(s.lumivane_devices.copy()),
        keys_of(s.exhaustive_lumivane_devices.copy()), keys_of(s.exhaustive_lumivane_hub_devices.copy()),
        keys_of(s.usb_products.copy()), keys_of(s.exhaustive_usb_products.copy()),
        keys_of(s.lumivane_products.copy()), keys_of(s.exhaustive_lumivane_products.copy()),
        keys_of(s.exhaustive_lumivane_hub_products.copy()), pairs_of(s.usb_model_count.copy()),
        pairs_of(s.lumivane_model_count.copy()), pairs_of(s.lumivane_hub_model_count.copy()),
        pairs_of(s.device_interface.copy()), pairs_of(s.serial_to_model.copy()));
}

}  // namespace morvex::gateway::vault::testing
