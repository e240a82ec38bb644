// Arbitrary text as the JSON patches of a device update: whatever a device source hands over,
// the vault must neither crash nor keep a half-applied document; the device stays the one stored
// under its serial, and its measurements serialise to text that parses back to them.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/gateway/vault/json/measurement.hpp"
#include "morvex/gateway/vault/manager.hpp"

namespace {

using nlohmann::json;

json stored_device() {
    return json::parse(R"({"model":"M","info":{"serial":"S1","product":"M"},"channel_list":["a/b","t"],
        "channels":{"a/b":{"value":{"magnitude":1.0,"unit":"m","timestamp":"T"}},
                    "t":{"value":{"magnitude":2.0,"unit":"°C","timestamp":"T"}}}})");
}

struct fuzz_vault {
    fuzz_vault() {
        morvex::gateway::mqtt::handle::manager mqtt;
        mqtt.publish = [](const std::string&, const std::string&) {};
        morvex::gateway::ws::handle::manager ws;
        ws.send_message = [](const json& message) { (void)morvex::common::json::dump(message); };
        vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, mqtt, ws);
    }
    asio::io_context io;
    std::shared_ptr<morvex::gateway::vault::manager> vault =
        std::make_shared<morvex::gateway::vault::manager>(io.get_executor(), "fuzz", json::object());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_vault f;
    json patch;
    if (!morvex::common::json::parse(std::string(reinterpret_cast<const char*>(data), size), patch, true)) {
        return 0;
    }
    f.vault->add_device("S1", "usbvesko", "M", stored_device(), json::object(), stored_device(), json::object());
    f.vault->update_device("S1", "usbvesko", patch, patch);
    f.io.restart();
    f.io.poll();
    // Whatever the patch did, the stored documents stay readable by every interface.
    const auto devices = f.vault->usb_devices();
    for (const auto& store : {devices, f.vault->exhaustive_usb_devices()}) {
        if (!store.is_object() || store.size() != 1 || !store.contains("S1")) {
            __builtin_trap();
        }
    }
    if (!f.vault->lumivane_devices().empty() || !f.vault->exhaustive_lumivane_devices().empty()) {
        __builtin_trap();
    }
    const auto measurements = morvex::gateway::vault::get_measurements(devices);
    json parsed;
    if (!morvex::common::json::parse(morvex::common::json::dump(measurements), parsed, true) ||
        parsed != measurements) {
        __builtin_trap();
    }
    (void)morvex::common::json::dump(devices);
    f.vault->process_on_ws_client_connected_callbacks(
        [](const json& message) { (void)morvex::common::json::dump(message); });

    // The same patch again and then a value patch: the second one may follow the plan the first
    // left, the third meets whatever the two made of the document. Each must end as the
    // library's patch makes it (a patch that fails leaves the document as it was).
    const json value = json::array({{{"op", "replace"}, {"path", "/channels/t/value"}, {"value", {{"magnitude", 3}}}}});
    json expected = f.vault->usb_devices()["S1"];
    for (const json* next : {static_cast<const json*>(&patch), &value}) {
        try {
            json patched = expected;
            patched.patch_inplace(*next);
            expected = std::move(patched);
        } catch (const std::exception&) {
        }
        f.vault->update_device("S1", "usbvesko", *next, *next);
    }
    f.io.restart();
    f.io.poll();
    if (f.vault->usb_devices()["S1"] != expected || f.vault->exhaustive_usb_devices()["S1"] != expected) {
        __builtin_trap();
    }
    return 0;
}
