// The service binary serving sensors emulated through umockdev: this test process is the test
// bed (under umockdev-wrapper) and starts the service as its child, whose usbdevfs requests the
// bed answers.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/mosquitto_broker.hpp"
#include "morvex/testing/shell_command.hpp"
#include "morvex/testing/usb/sensor_bed.hpp"
#include "morvex/testing/usb/sensor_model.hpp"
#include "service/service_process.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using morvex::testing::usb::sensor_identity;
using morvex::testing::usb::sensor_model;

using morvex::testing::command_output;
using morvex::testing::eventually;

// The path is pasted inside single quotes on a shell line, so it must hold no quote. --max-time
// bounds each request to 10 s, so a hung service cannot stall eventually().
std::string http_get(const std::string& path) {
    return command_output("curl -s --max-time 10 'http://127.0.0.1:11395" + path + "'");
}

// Parses with exceptions off: an empty or broken reply gives a discarded value rather than
// throwing, and callers check is_object() before indexing.
json devices() {
    const auto text = http_get("/3.8.0/devices/usb");
    return json::parse(text, nullptr, false);
}

// The checks run in this order so that indexing is reached only on an object that has "devices";
// while the service is not answering, the result is false.
bool served(const std::string& serial) {
    const auto d = devices();
    return d.is_object() && d.contains("devices") && d["devices"].contains(serial);
}

// Builds a sensor with one channel per chip id, each first given the raw bytes {0x66, 0x66, 0x00,
// 0x00}. Callers may override a channel's raw afterwards, as the tests below do.
std::shared_ptr<sensor_model> sensor(const std::string& serial, const std::string& product, std::uint16_t product_id,
                                     std::vector<std::uint8_t> chips) {
    sensor_identity id;
    id.serial = serial;
    id.product = product;
    id.product_id = product_id;
    auto model = std::make_shared<sensor_model>(id);
    for (std::uint8_t ch = 0; ch < chips.size(); ++ch) {
        model->set_raw(ch, {0x66, 0x66, 0x00, 0x00});
    }
    model->set_chip_ids(std::move(chips));
    return model;
}

TEST(usb_service, serves_emulated_sensors_and_follows_unplug_and_replug) {
    morvex::testing::usb::sensor_bed bed;
    // Two channels, chips 32 and 25, whose raw values are replaced with two-byte readings.
    auto th = sensor("123456", "USB-MOCK210", 0x0004, {32, 25});
    th->set_raw(0, {0x66, 0x66});
    th->set_raw(1, {0x80, 0x00});
    auto co2 = sensor("234567", "USB-KVN140", 0x0020, {71});
    co2->set_raw(0, {0x00, 0x00, 0x00, 0x00});
    // plug() returns an id that unplug() and replug() take later; the braced argument differs per
    // sensor so each sits at its own place on the bus.
    const int th_id = bed.plug(th, {1});
    bed.plug(co2, {2});

    json config = json(morvex::server::device::config{});
    config["service"]["sim"]["enable"] = false;
    morvex::testing::write_text(morvex::testing::default_config_file, config.dump());
    morvex::testing::service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();

    // Both serials must be served before the measurements and the channel value are read.
    ASSERT_TRUE(eventually([] { return served("123456") && served("234567"); })) << devices().dump();
    const auto measurements = json::parse(http_get("/3.8.0/devices/usb/measurements"), nullptr, false);
    EXPECT_FALSE(measurements.is_discarded());
    const auto device = devices()["devices"]["123456"];
    // The service is expected to serve 25.0 for the raw set on channel 0 above; raising that raw
    // to {0x70, 0x00} must push the value past 26.
    EXPECT_NEAR(device["channels"]["SHT31 Temperature"]["value"]["magnitude"].get<double>(), 25.0, 1e-3)
        << device.dump();

    // A raw value changed in the emulator is served changed.
    th->set_raw(0, {0x70, 0x00});
    EXPECT_TRUE(eventually([] {
        const auto d = devices();
        return d["devices"]["123456"]["channels"]["SHT31 Temperature"]["value"]["magnitude"].get<double>() > 26.0;
    }));

    // A WebSocket client hears the removal.
    const std::string listener = std::string(MORVEX_BINARY_DIR) + "/usb_ws_listen.py";
    // The output file is emptied before the listener starts, so that a "connected" left from an
    // earlier run cannot end the wait below.
    const std::string heard = std::string(MORVEX_BINARY_DIR) + "/usb_ws_heard.txt";
    morvex::testing::write_text(heard, "");
    // The listener prints "connected" once its socket is open, then for up to 30 s prints the
    // serial of the first remove_event it receives and stops.
    morvex::testing::write_text(listener, R"(import asyncio, json, sys
import websockets
async def main():
    ws = await websockets.connect("ws://127.0.0.1:11395/3.8.0/ws/exhaustive")
    print("connected", flush=True)
    end = asyncio.get_running_loop().time() + 30
    while asyncio.get_running_loop().time() < end:
        message = json.loads(await asyncio.wait_for(ws.recv(), 30))
        if message.get("type") == "remove_event":
            print("remove_event", message.get("serial"), flush=True)
            break
    await ws.close()
asyncio.run(main())
)");
    // The trailing & lets system() return at once while the listener keeps running, with its
    // output going to the file.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + listener + " > " + heard + " 2>&1 &").c_str()), 0);
    // The unplug waits for "connected"; otherwise the remove event could be sent before the client
    // listens.
    ASSERT_TRUE(eventually([&] { return morvex::testing::read_text(heard).find("connected") != std::string::npos; }));
    bed.unplug(th_id);
    EXPECT_TRUE(eventually([] { return !served("123456"); }));
    // 30 s here matches the listener's own limit.
    EXPECT_TRUE(eventually(
        [&] { return morvex::testing::read_text(heard).find("remove_event 123456") != std::string::npos; }, 30s))
        << morvex::testing::read_text(heard);
    // Unplugging one sensor leaves the other served, and replugging the same id brings the first
    // back.
    EXPECT_TRUE(served("234567"));
    bed.replug(th_id);
    EXPECT_TRUE(eventually([] { return served("123456"); }));

    // The service must end with status 0 on SIGTERM.
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0) << service.output();
}

// Devices that lie in their strings or vanish leave the service serving the others, and its log
// free of raw control bytes.
TEST(usb_service, hostile_devices_leave_the_service_serving) {
    morvex::testing::usb::sensor_bed bed;
    auto good = sensor("123456", "USB-MOCK210", 0x0004, {32, 25});
    bed.plug(good, {1});
    // A serial holding a slash, a control byte and a terminal escape sequence, which the log scan
    // at the end must not find raw.
    bed.plug(sensor(std::string("12/\x01\x1b[2J"), "USB-MOCK210", 0x0004, {32}), {2});
    auto long_product = sensor("234567", "USB-MOCK210", 0x0004, {32});
    // A string descriptor filled to 255 bytes: byte 0 is its length (255), byte 1 is 0x03 (the
    // string descriptor type), and the rest is 'P'.
    std::vector<std::uint8_t> product(255, 'P');
    product[0] = 255;
    product[1] = 0x03;
    long_product->set_string_descriptor(2, product);
    bed.plug(long_product, {3});
    auto undecodable = sensor("345678", "USB-MOCK210", 0x0004, {32});
    // A short string descriptor at index 2 whose length byte (7) exceeds the five bytes given.
    undecodable->set_string_descriptor(2, {7, 0x03, 0x00, 0xD8, 0x41});
    bed.plug(undecodable, {4});
    auto vanishing = sensor("456789", "USB-MOCK210", 0x0004, {32, 25});
    // Only the good and the vanishing sensor are awaited below; whether the three odd ones are
    // served is not checked.
    const int vanishing_id = bed.plug(vanishing, {5});

    json config = json(morvex::server::device::config{});
    config["service"]["sim"]["enable"] = false;
    morvex::testing::write_text(morvex::testing::default_config_file, config.dump());
    morvex::testing::service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    // On failure the message shows the device list and the last 6000 characters of the service
    // output, or all of it when shorter.
    ASSERT_TRUE(eventually([] { return served("123456") && served("456789"); }))
        << devices().dump() << service.output().substr(service.output().size() > 6000 ? service.output().size() - 6000 : 0);
    // Gone in the middle of its transfers.
    vanishing->add_fault(morvex::testing::usb::fault{0x10, morvex::testing::usb::fault_kind::timeout, 0, 0});
    bed.unplug(vanishing_id);
    EXPECT_TRUE(eventually([] { return !served("456789"); }));
    // A changing timestamp shows that the good sensor is still being read after the other one
    // vanished.
    const auto before = devices()["devices"]["123456"]["channels"]["SHT31 Temperature"]["value"]["timestamp"];
    EXPECT_TRUE(eventually([&before] {
        return devices()["devices"]["123456"]["channels"]["SHT31 Temperature"]["value"]["timestamp"] != before;
    }));
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0) << service.output();
    const auto log = morvex::testing::read_text(morvex::testing::default_log_file);
    // Every byte must be 0x20 or above, a newline or a tab. Bytes from 0x80 up pass, so UTF-8 text
    // is allowed, while the 0x1b of the hostile serial would fail.
    for (const char ch : log) {
        const auto byte = static_cast<unsigned char>(ch);
        ASSERT_TRUE(byte >= 0x20 || byte == '\n' || byte == '\t') << "raw control byte " << int{byte} << " in the log";
    }
}

// Sensors that stop answering, answer garbage or answer short, each beside the others: each is
// withdrawn with a log line that says what failed, the good one keeps being served, and once the
// faults are gone every failing sensor is read again from the start and served.
TEST(usb_service, failing_sensors_are_withdrawn_in_words_while_the_others_are_served) {
    using morvex::testing::usb::fault;
    using morvex::testing::usb::fault_kind;
    struct row {
        std::string serial;
        fault_kind kind;
        // Text expected in the log beyond the line every row must produce; when empty, only that
        // line is checked.
        std::string said;  // besides "unable to get raw for channel(N) ..."
    };
    const std::vector<row> rows = {
        {"300001", fault_kind::timeout, "Transfer timed out for b_request(16)"},
        {"300002", fault_kind::bad_check, ""},
        {"300003", fault_kind::wrong_echo, ""},
        {"300004", fault_kind::short_reply, ""},
        {"300005", fault_kind::stall, "Transfer failed with error_name(LIBUSB_TRANSFER_STALL) for b_request(16)"},
    };
    morvex::testing::usb::sensor_bed bed;
    auto good = sensor("123456", "USB-MOCK210", 0x0004, {32, 25});
    bed.plug(good, {1});
    std::vector<std::shared_ptr<sensor_model>> failing;
    // The good sensor sits at 1 and the failing ones at 2 to 6, so none of them share a place.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        failing.push_back(sensor(rows[i].serial, "USB-MOCK210", 0x0004, {32, 25}));
        bed.plug(failing.back(), {static_cast<std::uint8_t>(i + 2)});
    }
    json config = json(morvex::server::device::config{});
    config["service"]["sim"]["enable"] = false;
    morvex::testing::write_text(morvex::testing::default_config_file, config.dump());
    morvex::testing::service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    // True only when the good sensor and all five failing ones are listed. It is used both before
    // the faults and after they are cleared.
    const auto all_served = [&] {
        const auto d = devices();
        if (!d.is_object() || !d.contains("devices") || !d["devices"].contains("123456")) {
            return false;
        }
        for (const auto& r : rows) {
            if (!d["devices"].contains(r.serial)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(eventually(all_served)) << devices().dump();

    // Every failing sensor starts failing request 0x10 in its own way at once.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        failing[i]->add_fault(fault{0x10, rows[i].kind, 0, 0});
    }
    // Each failing serial must drop out of the list.
    EXPECT_TRUE(eventually([&] {
        const auto d = devices();
        for (const auto& r : rows) {
            if (d["devices"].contains(r.serial)) {
                return false;
            }
        }
        return true;
    })) << devices().dump();
    // Meanwhile the good sensor's timestamp must still move.
    const auto before = devices()["devices"]["123456"]["channels"]["SHT31 Temperature"]["value"]["timestamp"];
    EXPECT_TRUE(eventually([&before] {
        return devices()["devices"]["123456"]["channels"]["SHT31 Temperature"]["value"]["timestamp"] != before;
    }));

    // With the faults cleared, all five must come back.
    for (auto& model : failing) {
        model->clear_faults();
    }
    EXPECT_TRUE(eventually(all_served)) << devices().dump();
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0) << service.output();
    const auto log = morvex::testing::read_text(morvex::testing::default_log_file);
    // The fault may meet either channel first, depending on where the reading cycle stood.
    const auto raw_refused = [&log](const std::string& serial) {
        // [01] accepts channel 0 or 1. The serials are digits only, so pasting them into the
        // pattern needs no escaping.
        const std::regex line("unable to get raw for channel\\([01]\\) for client with serial_number\\(" + serial +
                              "\\)");
        return std::regex_search(log, line);
    };
    for (const auto& r : rows) {
        EXPECT_TRUE(raw_refused(r.serial)) << r.serial;
        if (!r.said.empty()) {
            EXPECT_NE(log.find(r.said), std::string::npos) << r.serial << ": " << r.said;
        }
    }
    // The good sensor must never have been refused a raw reading.
    EXPECT_FALSE(raw_refused("123456"));
}

// The WebSocket commands reach the emulated sensors as their vendor requests.
TEST(usb_service, websocket_commands_arrive_as_vendor_requests) {
    morvex::testing::usb::sensor_bed bed;
    auto th = sensor("123456", "USB-MOCK210", 0x0004, {32, 25});
    // Channel 0 of this sensor is given 48 zero bytes of user calibration.
    th->set_user_calibration(0, std::vector<std::uint8_t>(48, 0));
    auto kvn140 = sensor("234567", "USB-KVN140", 0x0020, {71});
    auto kvn280 = sensor("345678", "USB-KVN280", 0x0021, {71});
    bed.plug(th, {1});
    bed.plug(kvn140, {2});
    bed.plug(kvn280, {3});
    json config = json(morvex::server::device::config{});
    config["service"]["sim"]["enable"] = false;
    morvex::testing::write_text(morvex::testing::default_config_file, config.dump());
    morvex::testing::service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    ASSERT_TRUE(eventually([] { return served("123456") && served("234567") && served("345678"); }));
    // The first name in channel_list addresses the channel in the set_user_calibration command
    // below.
    const std::string channel = devices()["devices"]["123456"]["channel_list"][0].get<std::string>();
    // Requests recorded while the sensors were being set up are cleared, so only those caused by
    // the commands below are counted.
    for (const auto& m : {th, kvn140, kvn280}) {
        m->clear_requests();
    }
    const json commands = json::array({
        {{"command", "set_kvn_asc"}, {"payload", {{"serial", "234567"}, {"enabled", true}}}},
        {{"command", "set_kvn_frc"}, {"payload", {{"serial", "234567"}, {"value", 500}}}},
        {{"command", "set_kvn_kz"}, {"payload", {{"serial", "345678"}, {"ppm", 1000}}}},
        {{"command", "set_user_calibration"},
         {"payload", {{"serial", "123456"}, {"channel", channel}, {"unit", "°C"},
                      {"points", json::array({{{"x", 20.0}, {"y", 21.0}}})}}}},
        {{"command", "clear_all_user_calibration"}, {"payload", {{"serial", "345678"}}}},
    });
    const std::string script = std::string(MORVEX_BINARY_DIR) + "/usb_ws_commands.py";
    morvex::testing::write_text(script, R"(import asyncio, json, sys
import websockets
async def main():
    ws = await websockets.connect("ws://127.0.0.1:11395/3.8.0/ws/exhaustive")
    for command in json.loads(sys.argv[1]):
        await ws.send(json.dumps(command))
    end = asyncio.get_running_loop().time() + 1.5
    try:
        while asyncio.get_running_loop().time() < end:
            message = json.loads(await asyncio.wait_for(ws.recv(), 1.0))
            if "command" in message:
                print(json.dumps(message))
    except Exception:
        pass
    await ws.close()
asyncio.run(main())
)");
    // The command list is passed as one single-quoted shell argument, which holds as long as its
    // dump contains no single quote.
    const std::string replies =
        morvex::testing::command_output_with_errors("/usr/bin/python3 " + script + " '" + commands.dump() + "'");
    // True when any vendor request recorded by the model carries this request code.
    const auto has = [](const std::shared_ptr<sensor_model>& m, std::uint8_t code) {
        for (const auto& r : m->vendor_requests()) {
            if (r.request == code) {
                return true;
            }
        }
        return false;
    };
    // Each sensor must receive the request codes its commands turn into. For the first sensor
    // either of two codes is accepted.
    EXPECT_TRUE(eventually([&] { return has(kvn140, 0x31) && has(kvn140, 0x30); })) << replies;
    EXPECT_TRUE(eventually([&] { return has(kvn280, 0xFE) && has(kvn280, 0xFA); })) << replies;
    EXPECT_TRUE(eventually([&] { return has(th, 0x21) || has(th, 0x23); })) << replies;
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
}

// A real mosquitto broker hears the sensor's values, and its disconnection when unplugged.
TEST(usb_service, mqtt_publishes_the_values_and_the_unplug) {
    morvex::testing::usb::sensor_bed bed;
    // The sensor is plugged before the broker starts, and the subscriber listens under svc/ on the
    // broker's plain port.
    const int th_id = bed.plug(sensor("123456", "USB-MOCK210", 0x0004, {32, 25}), {1});
    morvex::testing::mosquitto_broker broker;
    morvex::testing::mosquitto_subscriber::options watch;
    watch.port = broker.plain_port();
    watch.filters = {"svc/#"};
    morvex::testing::mosquitto_subscriber subscriber(broker, watch);
    json config = json(morvex::server::device::config{});
    config["service"]["sim"]["enable"] = false;
    morvex::testing::write_text(morvex::testing::default_config_file, config.dump());
    morvex::testing::service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    // Adds an MQTT client named svc pointing at the test broker, with reconnect delays between 50
    // and 500.
    const json add = {{"mqtt",
                       {{"clients",
                         {{"svc", {{"host", "127.0.0.1"}, {"port", broker.plain_port()},
                                   {"reconnect", {{"min_delay", 50}, {"max_delay", 500}}}}}}}}}};
    const std::string body = std::string(MORVEX_BINARY_DIR) + "/usb_mqtt_add.json";
    morvex::testing::write_text(body, add.dump());
    // The body is posted from a file; curl discards the reply and prints only the status code. The
    // POST is retried until the service answers 200.
    ASSERT_TRUE(eventually([&] {
        return command_output("curl -s -o /dev/null -w '%{http_code}' -X POST --data-binary @'" + body +
                              "' 'http://127.0.0.1:11395/3.8.0/add_mqtt_clients'") == "200";
    }));
    ASSERT_TRUE(subscriber.wait_for_topic("svc/values/123456", 3, 15s));
    // Messages already on the events topic are counted first, so that only one arriving after the
    // unplug satisfies the wait.
    const auto events_before = subscriber.messages_on("svc/events/123456").size();
    bed.unplug(th_id);
    EXPECT_TRUE(eventually([&] { return subscriber.messages_on("svc/events/123456").size() > events_before; }));
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
}

}  // namespace
