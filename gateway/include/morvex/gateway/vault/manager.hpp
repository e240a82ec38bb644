#pragma once

// The one in-memory store of devices, products and latest values that every device source
// feeds and every interface reads, with the hooks that carry each change to MQTT and to the
// WebSocket clients.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/mqtt/handle.hpp"
#include "morvex/gateway/ws/handle.hpp"

namespace morvex::device::handle {
class spent_patches;
}

namespace morvex::gateway::vault {

class merged_update;

// Device sources reach it through the vault handle; every device event runs on its executor,
// one at a time, in posting order. Getters hand out deep copies of one store and may be called
// from any thread. Always made with std::make_shared.
class manager : public std::enable_shared_from_this<manager> {
public:
    using send_function = std::function<void(const nlohmann::json& message)>;

    // Keeps the executor, the service name and the whole configuration; every store starts as
    // {} and every default unit as 0xFF (keep the sensor's unit).
    manager(asio::any_io_executor executor, std::string name, nlohmann::json config);
    ~manager();
    manager(const manager&) = delete;
    manager& operator=(const manager&) = delete;

    // Checks and stores the default units (categories temperature to light intensity, each 0xFF
    // or a unit of its category), registers the MQTT and WebSocket hooks and empties the stores.
    // False, with a warning, when called twice or when a unit is of another category. Handles
    // without a target make their hooks do nothing.
    bool init_impl(std::uint8_t temperature, std::uint8_t pressure, std::uint8_t frequency, std::uint8_t voltage,
                   std::uint8_t current, std::uint8_t power, std::uint8_t length, std::uint8_t concentration,
                   std::uint8_t relative_humidity, std::uint8_t light_intensity, mqtt::handle::manager mqtt,
                   ws::handle::manager ws);

    // The default unit of a category 1 to 10 (0xFF: none); 0xFE for any other category.
    std::uint8_t default_unit(std::uint8_t category) const;
    // The default unit of the category of a unit code; 0xFE for a unit of no category.
    std::uint8_t default_unit_of(std::uint8_t unit) const;

    // Copies of the stores: devices keyed by serial, products keyed by model.
    nlohmann::json usb_devices() const;
    nlohmann::json usb_products() const;
    nlohmann::json lumivane_devices() const;
    nlohmann::json lumivane_products() const;
    nlohmann::json exhaustive_usb_devices() const;
    nlohmann::json exhaustive_usb_products() const;
    nlohmann::json exhaustive_lumivane_devices() const;
    nlohmann::json exhaustive_lumivane_products() const;
    nlohmann::json exhaustive_lumivane_hub_devices() const;
    nlohmann::json exhaustive_lumivane_hub_products() const;
    // Numbers that move whenever that store changes, unique across every store of the process:
    // a reply built from a copy taken after reading a version stays right while it is unchanged.
    std::uint64_t usb_devices_version() const;
    std::uint64_t usb_products_version() const;
    std::uint64_t lumivane_devices_version() const;
    std::uint64_t lumivane_products_version() const;
    // A version per device document of a devices store, by serial, moving whenever that
    // document changes (unique across the process like the store versions); a document without
    // one has none known.
    using document_versions = std::map<std::string, std::uint64_t, std::less<>>;
    using devices_reader = std::function<void(const nlohmann::json& devices, const document_versions& versions)>;
    // Runs reader on the store itself, with its mutex held, in place of a copy: for readers that
    // only build something small from it. reader must be quick and must not call the vault.
    // Returns the store version of what reader saw.
    std::uint64_t read_usb_devices(const devices_reader& reader) const;
    std::uint64_t read_lumivane_devices(const devices_reader& reader) const;

    const nlohmann::json& configuration() const;
    const std::string& service_name() const;

    // Device events: each queues its work with its arguments for the vault's executor and
    // returns. They run in posting order, except that once many events wait, an update of a
    // device that finds an earlier update of that device still waiting (no addition or removal
    // posted in between) is merged into it, the newest value of each path winning: what cannot
    // be carried is merged, so the queue stays bounded. Merging changes only how often the
    // hooks run: each merged update still applies, or fails and is reported, as it would alone.
    // The interface tag decides the stores: "usbvesko" (USB and simulated devices), "veskonet"
    // or "veskonet:<hub serial>" (devices attached to a hub), "lumivane" or
    // "lumivane:<host>:<port>" (the hub itself); each serial is bound to one tag at a time.
    void add_device(std::string serial, std::string interface, std::string model, nlohmann::json device,
                    nlohmann::json product, nlohmann::json exhaustive_device, nlohmann::json exhaustive_product);
    void remove_device(std::string serial, std::string interface);
    // Applies the JSON patches (RFC 6902 arrays) to the stored device and exhaustive device
    // documents; a patch that does not apply changes nothing and runs no hook.
    // With spent given, the patches are handed back there once they have applied.
    void update_device(std::string serial, std::string interface, nlohmann::json device_patch,
                       nlohmann::json exhaustive_device_patch,
                       std::shared_ptr<device::handle::spent_patches> spent = nullptr);

    // Posts to executor the replay of every stored device to one new WebSocket client, as one
    // add_event per device through send.
    void on_ws_client_connected(asio::any_io_executor executor, send_function send);
    // The same replay, run in place: the WebSocket manager calls it in the task in which the
    // client joins its broadcast list, before it joins, so no update or removal of a device can
    // reach the client before that device's add_event.
    void process_on_ws_client_connected_callbacks(const send_function& send) const;

    // Posts to the vault's executor the building of what a newly connected MQTT broker client
    // needs: the device-connected, meta and values messages (topic, payload) of every stored
    // device that MQTT serves, in serial order; deliver gets them there, in one call.
    void on_mqtt_client_connected(std::function<void(std::vector<std::pair<std::string, std::string>>)> deliver);

    // Run every hook of one list with the documents given.
    void process_on_add_device_callbacks(const nlohmann::json& device, const nlohmann::json& product) const;
    void process_on_remove_device_callbacks(const nlohmann::json& device) const;
    void process_on_update_device_callbacks(const nlohmann::json& device) const;
    void process_on_add_exhaustive_device_callbacks(const nlohmann::json& exhaustive_device,
                                                    const nlohmann::json& exhaustive_product) const;
    void process_on_remove_exhaustive_device_callbacks(const nlohmann::json& exhaustive_device) const;
    void process_on_update_exhaustive_device_callbacks(const nlohmann::json& exhaustive_device,
                                                       const nlohmann::json& exhaustive_device_patch) const;

    // The stores, counts, bindings and hook lists (src/vault/state.hpp), for diagnostics and tests.
    struct state;
    const state& inspect() const { return *state_; }

private:
    void register_hooks(const mqtt::handle::manager& mqtt, const ws::handle::manager& ws);
    // Queues an addition or removal; posts the drain when none is scheduled.
    void enqueue(std::function<void()> run);
    void post_drain();
    // Runs everything that waits, then posts itself again if more has come meanwhile.
    void drain();
    void set_initial_state();
    // Sends one add_event per stored device with a product, usb first, then hubs, then the
    // devices on hubs, each family in serial order, all with one timestamp.
    void replay(const send_function& send) const;

    void on_add_device(const std::string& serial, const std::string& interface, const std::string& model,
                       nlohmann::json& device, nlohmann::json& product, nlohmann::json& exhaustive_device,
                       nlohmann::json& exhaustive_product);
    void on_remove_device(const std::string& serial, const std::string& interface);
    // Takes the values of the device patch, which is not needed afterwards; the exhaustive patch
    // goes to the hooks as it came.
    void on_update_device(const std::string& serial, const std::string& interface, nlohmann::json& device_patch,
                          const nlohmann::json& exhaustive_device_patch);
    // Updates of one device that merged while they waited, with the outcome each would have had.
    void on_merged_update(const std::string& serial, const std::string& interface, const merged_update& update);

    std::unique_ptr<state> state_;
};

}  // namespace morvex::gateway::vault
