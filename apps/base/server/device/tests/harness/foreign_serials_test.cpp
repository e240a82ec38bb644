// The guarded handles in front of a real vault whose thread runs only once every call is queued:
// a hub's device and a USB sensor of the same serial, in both orders of the vault's queue.

#include <memory>
#include <string>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"
#include "morvex/device/veskonet/serial_guard.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using nlohmann::json;

// A device document with one co2 channel. Its value magnitude is read back later to tell which
// source is being served.
json document(const std::string& model, double value) {
    return {{"model", model},
            {"channels", {{"co2", {{"value", {{"magnitude", value}}}}}}},
            {"channel_list", json::array({"co2"})}};
}

// JSON Patch that replaces only the co2 value, so an applied hub update changes the magnitude to
// 2.0.
json value_patch(double value) {
    return json::array({{{"op", "replace"}, {"path", "/channels/co2/value"}, {"value", {{"magnitude", value}}}}});
}

struct queued_vault {
    // Runs in the constructor body, after vault and guarded exist. The vault's queue runs only on
    // io.run(), so every call a test makes is queued first.
    queued_vault() { vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, {}, {}); }
    void add(const morvex::device::handle::vault::manager& handle, const std::string& interface, double value) {
        // The interface decides the model: usbvesko gets USB-KVN140/v1 and a hub tag gets
        // USB-KVN280/v1. Both use serial 234567.
        const auto model = interface == "usbvesko" ? "USB-KVN140/v1" : "USB-KVN280/v1";
        handle.add_device("234567", interface, model, document(model, value), json::object(), document(model, value),
                          json::object());
    }
    asio::io_context io;
    // Declared after io so the io executor exists when the vault is built.
    std::shared_ptr<morvex::gateway::vault::manager> vault =
        std::make_shared<morvex::gateway::vault::manager>(io.get_executor(), "test", json::object());
    // Wraps a handle to this same vault in separate hubs and usb entry points. As the tests show,
    // a serial served through usb is refused or evicted on hubs.
    morvex::device::veskonet::guarded_handles guarded =
        morvex::device::veskonet::refuse_foreign_serials(morvex::device::handle::vault::make(vault));
};

constexpr const char* hub_tag = "veskonet:HUB0001";

// The USB sensor is served with its own value and the hub's device of its serial is not.
void expect_only_the_usb_sensor_served(const queued_vault& q) {
    // Read after io.run(), once every queued call has been applied.
    const auto usb = q.vault->usb_devices();
    ASSERT_TRUE(usb.contains("234567")) << usb.dump();
    EXPECT_EQ(usb["234567"]["channels"]["co2"]["value"]["magnitude"], 400.0);
    EXPECT_FALSE(q.vault->lumivane_devices().contains("234567"));
}

// USB first: the hub addition is refused while the USB one is still queued. The hub update and
// removal that follow must neither evict nor report precedence.
TEST(foreign_serials, a_usb_addition_still_queued_keeps_the_hub_device_of_its_serial_out) {
    morvex::testing::log_capture log;
    queued_vault q;
    q.add(q.guarded.usb, "usbvesko", 400.0);
    q.add(q.guarded.hubs, hub_tag, 1.0);
    q.guarded.hubs.update_device("234567", hub_tag, value_patch(2.0), value_patch(2.0), nullptr);
    q.guarded.hubs.remove_device("234567", hub_tag);
    q.io.run();
    expect_only_the_usb_sensor_served(q);
    EXPECT_TRUE(
        log.contains("veskonet: device(234567) on interface(veskonet:HUB0001) is served by another "
                     "interface - refused"));
    EXPECT_FALSE(log.contains("evicting"));
    EXPECT_FALSE(log.contains("has precedence"));
}

// Hub first: the queued USB addition evicts the hub device. The later hub update and removal are
// dropped without a cannot remove line.
TEST(foreign_serials, a_usb_addition_queued_after_the_hub_device_evicts_it_and_silences_its_calls) {
    morvex::testing::log_capture log;
    queued_vault q;
    q.add(q.guarded.hubs, hub_tag, 1.0);
    q.add(q.guarded.usb, "usbvesko", 400.0);
    q.guarded.hubs.update_device("234567", hub_tag, value_patch(2.0), value_patch(2.0), nullptr);
    q.guarded.hubs.remove_device("234567", hub_tag);
    q.io.run();
    expect_only_the_usb_sensor_served(q);
    EXPECT_TRUE(log.contains("evicting from interface(veskonet:HUB0001)"));
    EXPECT_FALSE(log.contains("has precedence"));
    EXPECT_FALSE(log.contains("cannot remove"));
}

TEST(foreign_serials, once_the_usb_sensor_is_removed_the_hub_device_is_served_again) {
    queued_vault q;
    q.add(q.guarded.usb, "usbvesko", 400.0);
    q.add(q.guarded.hubs, hub_tag, 1.0);
    // Removing the USB sensor frees the serial, so the second hub addition is accepted and its
    // update to 2.0 is applied.
    q.guarded.usb.remove_device("234567", "usbvesko");
    q.add(q.guarded.hubs, hub_tag, 1.0);
    q.guarded.hubs.update_device("234567", hub_tag, value_patch(2.0), value_patch(2.0), nullptr);
    q.io.run();

    EXPECT_FALSE(q.vault->usb_devices().contains("234567"));
    const auto hubs = q.vault->lumivane_devices();
    ASSERT_TRUE(hubs.contains("234567")) << hubs.dump();
    EXPECT_EQ(hubs["234567"]["channels"]["co2"]["value"]["magnitude"], 2.0);
}

}  // namespace
