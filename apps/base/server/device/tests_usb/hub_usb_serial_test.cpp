// A hub device that carries the serial of a USB sensor the service already serves is refused:
// the USB sensor stays, the hub's other devices are served.

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/hub_emulator.hpp"
#include "morvex/testing/usb/sensor_bed.hpp"
#include "morvex/testing/usb/sensor_model.hpp"
#include "morvex/testing/shell_command.hpp"
#include "service/service_process.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using morvex::testing::command_output_with_errors;
using morvex::testing::eventually;

// Fetches one device family from the service's HTTP API and returns its "devices" object. A reply
// that does not parse (json::parse with exceptions off gives a discarded value, which is not an
// object) or that lacks "devices" yields an empty object. Callers can then call contains() while
// the service is still starting, without throwing.
json family(const std::string& name) {
    const auto text =
        command_output_with_errors("curl -s --max-time 10 'http://127.0.0.1:11395/3.8.0/devices/" + name + "'");
    const auto document = json::parse(text, nullptr, false);
    return document.is_object() && document.contains("devices") ? document["devices"] : json::object();
}

// The USB sensor with serial 234567 is plugged before the service starts, and only later does the
// hub offer a device with that same serial. That order is what makes the twin a late claimant that
// must be refused.
TEST(hub_usb_serial, a_hub_device_never_evicts_a_usb_sensor_of_its_serial) {
    morvex::testing::usb::sensor_bed bed;
    morvex::testing::usb::sensor_identity id;
    id.serial = "234567";
    id.product = "USB-KVN140";
    id.product_id = 0x0020;
    auto co2 = std::make_shared<morvex::testing::usb::sensor_model>(id);
    // One channel with chip id 71 and a fixed raw reading, enough for the service to serve the
    // sensor.
    co2->set_raw(0, {0x00, 0x00, 0x00, 0x00});
    co2->set_chip_ids({71});
    bed.plug(co2, {1});

    // Both hub devices are copies of this template and differ only in the serial set below.
    const json kvn280 = {{"name", "USB-KVN280"},
                         {"chips", {90, 91, 176, 177}},
                         {"values", {{26, 0, 400.0}, {26, 0, 400.0}, {1, 0, 22.5}, {4, 0, 41.0}}}};
    json twin = kvn280;
    twin["serial"] = "234567";
    json other = kvn280;
    other["serial"] = "HD00001";
    // The emulator is described by JSON: one hub "a" with serial HUB0001 whose devices are the
    // twin and the other one; its TCP port is looked up by id below.
    morvex::testing::hub_emulator hubs(
        json{{"hubs", {{{"id", "a"}, {"serial", "HUB0001"}, {"name", "Hub a"}, {"devices", {twin, other}}}}}}.dump());

    // The defaults of the service's config, with the simulator and the UDP scan turned off so that
    // neither adds devices of its own. The file is written before service_process starts the
    // service.
    json config = json(morvex::server::device::config{});
    config["service"]["sim"]["enable"] = false;
    config["service"]["veskonet"]["enable_udp_scan"] = false;
    morvex::testing::write_text(morvex::testing::default_config_file, config.dump());
    morvex::testing::service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    // The USB sensor is in the store before the hub is dialled.
    ASSERT_TRUE(eventually([] { return family("usb").contains("234567"); })) << family("usb").dump();

    // The script dials the service to the emulated hub's port and prints its replies, which must
    // report success.
    const std::string script = std::string(MORVEX_SOURCE_DIR) + "/apps/base/server/device/tests/service/hub_client.py";
    const auto replies =
        command_output_with_errors("/usr/bin/python3 " + script + " 127.0.0.1 " + std::to_string(hubs.tcp_port("a")));
    EXPECT_NE(replies.find("\"success\": true"), std::string::npos) << replies;
    // The hub's other device is served: its twin has been judged by then.
    ASSERT_TRUE(eventually([] { return family("lumivane").contains("HD00001"); })) << family("lumivane").dump();
    // The twin is missing from the hub family, and the USB sensor of that serial is still in its
    // own.
    EXPECT_FALSE(family("lumivane").contains("234567")) << family("lumivane").dump();
    EXPECT_TRUE(family("usb").contains("234567"));

    // The log is read only after the service has exited with status 0 on SIGTERM, and it must name
    // the refused device and the hub interface.
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0) << service.output();
    const auto messages = morvex::testing::log_messages(morvex::testing::default_log_file);
    EXPECT_TRUE(morvex::testing::mentions(
        messages, "veskonet: device(234567) on interface(veskonet:HUB0001) is served by another interface - refused"));
}

}  // namespace
