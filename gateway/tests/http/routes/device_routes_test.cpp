// The sixteen device and measurement handlers (family x kind x version) over a vault filled
// through its handle, reached through the route table as the server dispatches them.

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <asio/io_context.hpp>

#include "morvex/device/handle/vault.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/http/router.hpp"
#include "morvex/testing/log_capture.hpp"
#include "vault/vault_fixture.hpp"

namespace {

using nlohmann::json;
using namespace morvex::gateway;

// Builds a device with temperature and altitude channels, then sets the altitude value to the
// given magnitude in metres.
json altitude_device(const std::string& serial, const std::string& model, double altitude) {
    auto device = vault::testing::device_document(serial, model, {"temperature", "altitude"});
    device["channels"]["altitude"]["value"] = {{"magnitude", altitude}, {"timestamp", "t"}, {"unit", "m"}};
    return device;
}

// Holds three devices. B2 and A1 are USB devices of model M1, added B2 first. L1 is a hub device
// of model M2 whose connection carries the hub serial HUB1. Replies are then expected to list A1
// before B2.
struct routes_fixture {
    routes_fixture() {
        auto handle = morvex::device::handle::vault::make(vaults.vault);
        // The model comes from the device document. The exhaustive documents are built with the
        // temperature channel only.
        const auto add = [&](const std::string& serial, const std::string& interface, json device) {
            const std::string model = device["model"];
            handle.add_device(serial, interface, model, device, vault::testing::product_document(model),
                              vault::testing::exhaustive_document(serial, model, {"temperature"}),
                              vault::testing::exhaustive_product_document(model));
        };
        add("B2", "usbvesko", altitude_device("B2", "M1", 100.0));
        add("A1", "usbvesko", vault::testing::device_document("A1", "M1", {"temperature"}));
        auto hub_device = altitude_device("L1", "M2", 100.0);
        hub_device["connections"]["lumivane"] = {{"host", "10.0.0.2"}, {"port", 10395}, {"serial", "HUB1"}};
        add("L1", "veskonet:HUB1", hub_device);
        // Every request in these tests is made only after drain, which follows the writes through
        // the handle.
        vaults.drain();
        // No sleep manager is given here, unlike counted_routes, so stay-awake calls are not
        // counted.
        router.init(service, nullptr, vaults.vault, nullptr, nullptr);
    }

    // Dispatches like the server: route lookup, handler, or the error handler with 404.
    std::pair<int, json> get(const std::string& path, const std::map<std::string, std::string>& query = {}) {
        // A path with no route gets status 404 and the error handler's body, as the server would
        // send it.
        auto ctx = std::make_shared<http::server::context>();
        ctx->request.method = "GET";
        ctx->request.params = query;
        const auto* route = service.find("GET", http::server::split_path(path), ctx->request.params);
        if (route == nullptr) {
            ctx->response.status = 404;
            service.error_handler()(ctx);
        } else {
            (*route)(ctx);
        }
        // Every body is parsed as JSON, so a reply that is not JSON throws and fails the test.
        return {ctx->response.status, json::parse(ctx->response.body)};
    }

    vault::testing::vault_fixture vaults;
    http::server::service service;
    http::router<http::routes::info, http::routes::v3_5_0, http::routes::v3_6_0, http::routes::v3_7_0,
                 http::routes::v3_8_0, http::routes::expert::v3_6_0>
        router;
};

using check = std::function<void(int status, const json& body)>;

// The lumivane devices reply holds only L1 and its single product. The host is always present, and
// shown decides whether the hub serial is kept.
void devices_with_hub_serial(bool shown, int status, const json& body) {
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body["devices"].size(), 1u);
    EXPECT_EQ(body["products"].size(), 1u);
    EXPECT_EQ(body["devices"]["L1"]["connections"]["lumivane"].contains("serial"), shown);
    EXPECT_EQ(body["devices"]["L1"]["connections"]["lumivane"]["host"], "10.0.0.2");
}

TEST(device_routes, every_handler_of_every_version) {
    routes_fixture f;
    // Two USB devices, with A1 first although B2 was added first.
    const check usb_devices = [](int status, const json& body) {
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body["devices"].begin().key(), "A1");
        EXPECT_EQ(body["devices"].size(), 2u);
        EXPECT_TRUE(body["products"].contains("M1"));
    };
    // A measurements reply is a list ordered A1 then B2. Each value holds only magnitude and unit,
    // because the JSON comparison is exact.
    const check usb_measurements = [](int status, const json& body) {
        EXPECT_EQ(status, 200);
        ASSERT_EQ(body.size(), 2u);
        EXPECT_EQ(body[0]["serial"], "A1");
        EXPECT_EQ(body[1]["serial"], "B2");
        EXPECT_EQ(body[1]["values"]["altitude"], (json{{"magnitude", 100.0}, {"unit", "m"}}));
    };
    const check usb_measurement = [](int status, const json& body) {
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body["serial"], "B2");
    };
    const check lumivane_measurements = [](int status, const json& body) {
        EXPECT_EQ(status, 200);
        ASSERT_EQ(body.size(), 1u);
        EXPECT_EQ(body[0]["serial"], "L1");
    };
    const check lumivane_measurement = [](int status, const json& body) {
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body["serial"], "L1");
    };
    // not_routed is the error handler's body. message is a refusal from a handler that was
    // reached.
    const check not_routed = [](int status, const json& body) {
        EXPECT_EQ(status, 404);
        EXPECT_EQ(body, (json{{"error", "Not Found"}}));
    };
    const auto message = [](const std::string& text) {
        return check([text](int status, const json& body) {
            EXPECT_EQ(status, 404);
            EXPECT_EQ(body, (json{{"message", text}}));
        });
    };
    struct route_case {
        std::string path;
        check expect;
    };
    // 3.5.0 routes only the USB devices list. 3.6.0 adds the USB measurement routes, 3.7.0 adds
    // lumivane, and 3.8.0 also shows the hub serial in the lumivane devices reply. B2%2Fchannels
    // reaches the handler as the serial "B2/channels" and is not found, so a slash never reaches
    // into the device document. An empty serial segment is refused by the handler, not left
    // unrouted.
    const std::vector<route_case> cases = {
        {"/3.5.0/devices/usb", usb_devices},
        {"/3.5.0/devices/usb/measurements", not_routed},
        {"/3.5.0/devices/usb/B2/measurement", not_routed},
        {"/3.6.0/devices/usb", usb_devices},
        {"/3.6.0/devices/usb/measurements", usb_measurements},
        {"/3.6.0/devices/usb/B2/measurement", usb_measurement},
        {"/3.6.0/devices/lumivane", not_routed},
        {"/3.6.0/devices/lumivane/measurements", not_routed},
        {"/3.7.0/devices/usb", usb_devices},
        {"/3.7.0/devices/usb/measurements", usb_measurements},
        {"/3.7.0/devices/usb/B2/measurement", usb_measurement},
        {"/3.7.0/devices/lumivane", [](int s, const json& b) { devices_with_hub_serial(false, s, b); }},
        {"/3.7.0/devices/lumivane/measurements", lumivane_measurements},
        {"/3.7.0/devices/lumivane/L1/measurement", lumivane_measurement},
        {"/3.8.0/devices/usb", usb_devices},
        {"/3.8.0/devices/usb/measurements", usb_measurements},
        {"/3.8.0/devices/usb/B2/measurement", usb_measurement},
        {"/3.8.0/devices/lumivane", [](int s, const json& b) { devices_with_hub_serial(true, s, b); }},
        {"/3.8.0/devices/lumivane/measurements", lumivane_measurements},
        {"/3.8.0/devices/lumivane/L1/measurement", lumivane_measurement},
        // Families do not mix, and serials are looked up exactly.
        {"/3.7.0/devices/usb/L1/measurement", message("unable to find serial(L1)")},
        {"/3.8.0/devices/lumivane/B2/measurement", message("unable to find serial(B2)")},
        {"/3.6.0/devices/usb/b2/measurement", message("unable to find serial(b2)")},
        {"/3.8.0/devices/usb/B2%2Fchannels/measurement", message("unable to find serial(B2/channels)")},
        {"/3.6.0/devices/usb//measurement", message("empty serial provided")},
        {"/3.7.0/devices/lumivane//measurement", message("empty serial provided")},
        {"/3.8.0/devices/usb//measurement", message("empty serial provided")},
    };
    // Each case is traced by its path, so a failure names the route.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto [status, body] = f.get(c.path);
        c.expect(status, body);
    }
}

// The 3.8.0 routes recompute altitude from a sea_level_pressure query value. A higher pressure
// gives a higher altitude: 102325 gives about 182.57 m and 100325 about 16.45 m, from the stored
// 100 m.
TEST(device_routes, the_sea_level_rule_of_3_8_0) {
    routes_fixture f;
    morvex::testing::log_capture capture;
    // Reads B2's altitude from any reply shape. An array is a measurements list, where index 1 is
    // B2 after A1. An object with devices is the devices reply. Anything else is a single
    // measurement.
    const auto altitude_of = [&](const std::string& path, const std::string& pressure) {
        std::map<std::string, std::string> query;
        if (!pressure.empty()) {
            query["sea_level_pressure"] = pressure;
        }
        const auto body = f.get(path, query).second;
        if (body.is_array()) {
            return body[1]["values"]["altitude"]["magnitude"].get<double>();
        }
        if (body.contains("devices")) {
            return body["devices"]["B2"]["channels"]["altitude"]["value"]["magnitude"].get<double>();
        }
        return body["values"]["altitude"]["magnitude"].get<double>();
    };
    for (const std::string path :
         {"/3.8.0/devices/usb/measurements", "/3.8.0/devices/usb", "/3.8.0/devices/usb/B2/measurement"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(altitude_of(path, ""), 100.0);
        // 101326, one pascal above the logged default, still yields exactly 100.0 in the reply.
        EXPECT_EQ(altitude_of(path, "101326"), 100.0);
        EXPECT_NEAR(altitude_of(path, "102325"), 182.57, 0.01);
        EXPECT_NEAR(altitude_of(path, "100325"), 16.45, 0.01);
        // A value that is not a number leaves the stored altitude and logs the default it used.
        EXPECT_EQ(altitude_of(path, "abc"), 100.0);
        // The older versions never adjust.
        std::string old = path;
        // Replaces the five characters after the leading slash, "3.8.0", with "3.7.0".
        old.replace(1, 5, "3.7.0");
        EXPECT_EQ(altitude_of(old, "102325"), 100.0);
    }
    EXPECT_TRUE(capture.contains("invalid sea_level_pressure parameter(abc): using default(101325)"));
    capture.clear();
    // An unknown serial ends in 404 with no log line about the pressure, even when the value holds
    // a control character.
    const auto [status, body] = f.get("/3.8.0/devices/usb/NOPE/measurement", {{"sea_level_pressure", "x\x01y"}});
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(capture.contains("sea_level_pressure"));
    // A long value with a control character is logged cut to 64 characters followed by "...".
    f.get("/3.8.0/devices/usb/measurements", {{"sea_level_pressure", std::string(100, 'z') + "\x01"}});
    EXPECT_TRUE(capture.contains("parameter(" + std::string(64, 'z') + "...)"));
    // Products are never adjusted, and the stored documents keep their values.
    EXPECT_EQ(f.vaults.vault->usb_devices()["B2"]["channels"]["altitude"]["value"]["magnitude"], 100.0);
}

// A fresh, empty vault: the router accepts one init and refuses a second on the same service.
TEST(device_routes, an_empty_vault_and_the_service_information) {
    vault::testing::vault_fixture empty;
    http::server::service service;
    http::router<http::routes::info, http::routes::v3_5_0, http::routes::v3_6_0, http::routes::v3_7_0,
                 http::routes::v3_8_0, http::routes::expert::v3_6_0>
        router;
    ASSERT_TRUE(router.init(service, nullptr, empty.vault, nullptr, nullptr));
    EXPECT_FALSE(router.init(service, nullptr, empty.vault, nullptr, nullptr));
    // 17 device and information routes and the 8 MQTT client routes.
    EXPECT_EQ(service.size(), 25u);
    // Every path here must be routed. The EXPECT reports a missing route with its path.
    const auto call = [&](const std::string& path, const std::map<std::string, std::string>& query = {}) {
        auto ctx = std::make_shared<http::server::context>();
        ctx->request.params = query;
        const auto* route = service.find("GET", http::server::split_path(path), ctx->request.params);
        EXPECT_NE(route, nullptr) << path;
        (*route)(ctx);
        return std::make_pair(ctx->response.status, ctx->response.body);
    };
    EXPECT_EQ(call("/3.8.0/devices/lumivane").second, R"({"devices":{},"products":{}})");
    EXPECT_EQ(call("/3.6.0/devices/usb/measurements").second, "[]");
    EXPECT_EQ(call("/3.7.0/devices/usb/S1/measurement"), std::make_pair(404, std::string(R"json({"message":"unable to find serial(S1)"})json")));
    // The service information reply is compared byte for byte, including key order and the version
    // fields.
    EXPECT_EQ(call("/morvex-service-info").second,
              R"({"service_name":"morvex-device-service","status":"ok","version":{"major":3,"minor":8,"patch":0,"tag":"v3.8.0-r7","tweak":0}})");
    // pretty=true indents by four spaces, so the body starts with a brace, a newline and four
    // spaces.
    EXPECT_EQ(call("/morvex-service-info", {{"pretty", "true"}}).second.substr(0, 6), "{\n    ");
}

// The sixteen handlers as one table: what each reads and how its version shapes the reply.
enum class kind { devices, measurements, measurement };

// One row per route: its version, device family, kind of reply, and for single measurements the
// serial asked for.
struct handler_case {
    std::string version;
    std::string family;  // "usb" or "lumivane"
    kind of;
    std::string serial;  // the device the single-measurement route asks for
};

// The sixteen rows match the device and measurement routes the first test finds routed in 3.5.0 to
// 3.8.0.
const std::vector<handler_case>& sixteen_handlers() {
    static const std::vector<handler_case> cases = {
        {"3.5.0", "usb", kind::devices, ""},
        {"3.6.0", "usb", kind::devices, ""},
        {"3.6.0", "usb", kind::measurements, ""},
        {"3.6.0", "usb", kind::measurement, "B2"},
        {"3.7.0", "usb", kind::devices, ""},
        {"3.7.0", "usb", kind::measurements, ""},
        {"3.7.0", "usb", kind::measurement, "B2"},
        {"3.7.0", "lumivane", kind::devices, ""},
        {"3.7.0", "lumivane", kind::measurements, ""},
        {"3.7.0", "lumivane", kind::measurement, "L1"},
        {"3.8.0", "usb", kind::devices, ""},
        {"3.8.0", "usb", kind::measurements, ""},
        {"3.8.0", "usb", kind::measurement, "B2"},
        {"3.8.0", "lumivane", kind::devices, ""},
        {"3.8.0", "lumivane", kind::measurements, ""},
        {"3.8.0", "lumivane", kind::measurement, "L1"},
    };
    return cases;
}

// The serial is used only for the single-measurement kind.
std::string path_of(const handler_case& c, const std::string& serial) {
    const std::string base = "/" + c.version + "/devices/" + c.family;
    switch (c.of) {
    case kind::devices: return base;
    case kind::measurements: return base + "/measurements";
    case kind::measurement: break;
    }
    return base + "/" + serial + "/measurement";
}

// The serial is shown in braces, for example "/3.6.0/devices/usb/{B2}/measurement". Rows without a
// serial give the plain path.
std::string label(const handler_case& c) { return path_of(c, c.serial.empty() ? "" : "{" + c.serial + "}"); }

// What a reply shows, read from its body alone: "serial{channel=magnitude,...}" for each device
// in the reply's order, a device's hub serial as "@HUB" where the reply carries it, and the
// products of a devices reply after a "|".
std::string shown(const handler_case& c, const json& body) {
    // A devices reply holds each channel's magnitude under "value", while measurement replies hold
    // it directly, as values selects. For example, B2 with altitude 100 and temperature 1.5 shows
    // "B2{altitude=100.0,temperature=1.5}", with channels in sorted key order.
    const auto device_text = [](const std::string& serial, const json& channels, bool values) {
        std::string text = serial + "{";
        bool first = true;
        for (const auto& [channel, entry] : channels.items()) {
            text += (first ? "" : ",") + channel + "=" + (values ? entry : entry.at("value")).at("magnitude").dump();
            first = false;
        }
        return text + "}";
    };
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    switch (c.of) {
    case kind::devices:
        for (const auto& [serial, device] : body.at("devices").items()) {
            const auto hub = device.find("connections");
            // Only a connection that holds /lumivane/serial adds "@" and that serial.
            const bool carries = hub != device.end() && hub->contains("/lumivane/serial"_json_pointer);
            add(device_text(serial, device.at("channels"), false) +
                (carries ? "@" + hub->at("lumivane").at("serial").get<std::string>() : ""));
        }
        // "|" separates the devices from the product models, each listed by key.
        add("|");
        for (const auto& [model, product] : body.at("products").items()) {
            add(model);
        }
        return text;
    case kind::measurements:
        for (const auto& entry : body) {
            add(device_text(entry.at("serial"), entry.at("values"), true));
        }
        return text;
    case kind::measurement: break;
    }
    return device_text(body.at("serial"), body.at("values"), true);
}

// Routes over a vault, with a stay-awake manager whose posted calls are counted.
struct counted_routes {
    // The sleep manager runs on sleep_io, which no thread runs, so work it posts stays queued
    // until get polls it. Both host calls report success.
    counted_routes() {
        sleep = std::make_shared<sleep::manager>(sleep_io.get_executor(), std::chrono::milliseconds(1000), 10,
                                                 std::chrono::milliseconds(1), std::chrono::milliseconds(100),
                                                 morvex::common::sleep_inhibitor::host_calls{[] { return true; },
                                                                                             [] { return true; }},
                                                 [] { return std::chrono::steady_clock::now(); });
        router.init(service, sleep, vaults.vault, nullptr, nullptr);
    }

    // Status, body, and how many times the handler kept the host awake.
    struct answer {
        int status;
        std::string body;
        // The number of handlers poll ran on sleep_io after the request.
        std::size_t stay_awake;
    };
    answer get(const std::string& path, const std::map<std::string, std::string>& query = {}) {
        auto ctx = std::make_shared<http::server::context>();
        ctx->request.method = "GET";
        ctx->request.params = query;
        const auto* route = service.find("GET", http::server::split_path(path), ctx->request.params);
        EXPECT_NE(route, nullptr) << path;
        if (route == nullptr) {
            // Zeros let the test continue after the failed EXPECT instead of dereferencing null.
            return {0, "", 0};
        }
        (*route)(ctx);
        // restart is needed because an io_context that has run out of work stays stopped, and a
        // later poll would run nothing.
        sleep_io.restart();
        return {ctx->response.status, ctx->response.body, sleep_io.poll()};
    }

    asio::io_context sleep_io;
    std::shared_ptr<sleep::manager> sleep;
    vault::testing::vault_fixture vaults;
    http::server::service service;
    http::router<http::routes::info, http::routes::v3_5_0, http::routes::v3_6_0, http::routes::v3_7_0,
                 http::routes::v3_8_0, http::routes::expert::v3_6_0>
        router;
};

// On an empty vault, every handler calls stay_awake exactly once per request, including a refused
// one with an empty serial. Lists are empty, and single measurements are refused with 404.
TEST(device_routes, the_sixteen_handlers_on_an_empty_vault) {
    counted_routes f;
    for (const auto& c : sixteen_handlers()) {
        SCOPED_TRACE(label(c));
        const auto missing = f.get(path_of(c, "S1"));
        EXPECT_EQ(missing.stay_awake, 1u);
        switch (c.of) {
        case kind::devices:
            EXPECT_EQ(missing.status, 200);
            EXPECT_EQ(missing.body, R"({"devices":{},"products":{}})");
            break;
        case kind::measurements:
            EXPECT_EQ(missing.status, 200);
            EXPECT_EQ(missing.body, "[]");
            break;
        case kind::measurement: {
            EXPECT_EQ(missing.status, 404);
            EXPECT_EQ(missing.body, R"json({"message":"unable to find serial(S1)"})json");
            const auto empty = f.get(path_of(c, ""));
            EXPECT_EQ(empty.status, 404);
            EXPECT_EQ(empty.body, R"({"message":"empty serial provided"})");
            EXPECT_EQ(empty.stay_awake, 1u);
            break;
        }
        }
    }
}

// Checks that each handler's reply follows the vault through additions, updates and removals, in
// compact and in pretty form.
TEST(device_routes, every_handler_follows_its_stores_pretty_or_not_through_changes) {
    counted_routes f;
    auto handle = morvex::device::handle::vault::make(f.vaults.vault);
    const auto add = [&](const std::string& serial, const std::string& interface, json device) {
        const std::string model = device["model"];
        handle.add_device(serial, interface, model, device, vault::testing::product_document(model),
                          vault::testing::exhaustive_document(serial, model, {"temperature"}),
                          vault::testing::exhaustive_product_document(model));
    };
    add("B2", "usbvesko", altitude_device("B2", "M1", 100.0));
    auto hub_device = altitude_device("L1", "M2", 100.0);
    hub_device["connections"]["lumivane"] = {{"host", "10.0.0.2"}, {"port", 10395}, {"serial", "HUB1"}};
    add("L1", "veskonet:HUB1", hub_device);
    f.vaults.drain();

    // Each round changes the stores through the handle, then asks every handler twice (the
    // second answer may be a kept one) in compact and pretty form. What each family then holds
    // is written out beside it.
    struct round {
        std::function<void()> change;
        std::string usb;       // the devices, as shown() writes them
        std::string lumivane;  // the same, without the hub serial
        std::string usb_products;
    };
    // The states of B2 and L1 after the second round's updates, reused in the later rounds.
    const std::string b2 = "B2{altitude=100.0,temperature=31.5}";
    const std::string l1 = "L1{altitude=120.25,temperature=1.5}";
    // Round 0 shows the fixture's temperature of 1.5. A1 of model M3 adds product M3 to the USB
    // products, and L0 shares model M2 with L1.
    const std::vector<round> rounds = {
        {[] {}, "B2{altitude=100.0,temperature=1.5}", "L1{altitude=100.0,temperature=1.5}", "M1"},
        {[&] {
             handle.update_device("B2", "usbvesko", vault::testing::magnitude_patch({"temperature"}, 31.5),
                                  json::array(), nullptr);
             handle.update_device("L1", "veskonet:HUB1", vault::testing::magnitude_patch({"altitude"}, 120.25),
                                  json::array(), nullptr);
         },
         b2, l1, "M1"},
        {[&] { add("A1", "usbvesko", vault::testing::device_document("A1", "M3", {"temperature"})); },
         "A1{temperature=1.5} " + b2, l1, "M1 M3"},
        {[&] { add("L0", "veskonet:HUB1", vault::testing::device_document("L0", "M2", {"temperature"})); },
         "A1{temperature=1.5} " + b2, "L0{temperature=1.5} " + l1, "M1 M3"},
        {[&] {
             handle.update_device("A1", "usbvesko", vault::testing::magnitude_patch({"temperature"}, -4.0),
                                  json::array(), nullptr);
         },
         "A1{temperature=-4.0} " + b2, "L0{temperature=1.5} " + l1, "M1 M3"},
        {[&] { handle.remove_device("A1", "usbvesko"); }, b2, "L0{temperature=1.5} " + l1, "M1"},
        {[&] { handle.remove_device("L0", "veskonet:HUB1"); }, b2, l1, "M1"},
    };
    for (std::size_t index = 0; index < rounds.size(); ++index) {
        const auto& r = rounds[index];
        // Each change is followed by drain before any handler is asked.
        r.change();
        f.vaults.drain();
        for (const auto& c : sixteen_handlers()) {
            SCOPED_TRACE(label(c) + " round " + std::to_string(index));
            const bool usb = c.family == "usb";
            std::string expected = usb ? r.usb : r.lumivane;
            if (c.of == kind::measurement) {
                // Only the asked device, whose entry begins the serial's part.
                const auto from = expected.find(c.serial + "{");
                expected = expected.substr(from, expected.find('}', from) + 1 - from);
            }
            if (c.of == kind::devices) {
                if (!usb && c.version == "3.8.0") {
                    // Only the 3.8.0 lumivane devices reply shows "@HUB1", right after L1's
                    // closing brace. L0 has no connections.
                    expected.insert(expected.find('}', expected.find("L1{")) + 1, "@HUB1");
                }
                // Lumivane products are always just M2, since L0 and L1 share that model.
                expected += " | " + (usb ? r.usb_products : std::string("M2"));
            }
            // Each route is asked twice, so a kept reply must match the first.
            for (int repeat = 0; repeat < 2; ++repeat) {
                const auto compact = f.get(path_of(c, c.serial));
                EXPECT_EQ(compact.status, 200);
                EXPECT_EQ(compact.stay_awake, 1u);
                const json body = json::parse(compact.body);
                EXPECT_EQ(shown(c, body), expected);
                // The compact form holds no newline at all.
                EXPECT_EQ(compact.body.find('\n'), std::string::npos);
                // The pretty form: the same document, indented by four spaces.
                const auto pretty = f.get(path_of(c, c.serial), {{"pretty", "true"}}).body;
                EXPECT_EQ(json::parse(pretty), body);
                // Characters 1 to 5 of the pretty body are a newline and four spaces.
                EXPECT_EQ(pretty.substr(1, 5), "\n    ");
            }
        }
    }
}

// Over all sixteen routes, only the 3.8.0 ones adjust altitude, and each logs an invalid pressure
// exactly once.
TEST(device_routes, the_sea_level_rule_over_the_sixteen_handlers) {
    routes_fixture f;
    morvex::testing::log_capture capture;
    // The altitude of the device each route shows (B2 or L1, stored as 100 m).
    const auto altitude_in = [](const handler_case& c, const json& body) {
        const std::string serial = c.family == "usb" ? "B2" : "L1";
        switch (c.of) {
        case kind::devices: return body["devices"][serial]["channels"]["altitude"]["value"];
        case kind::measurements: {
            const auto entry = std::find_if(body.begin(), body.end(), [&](const json& e) { return e["serial"] == serial; });
            // An absent device gives null, so its magnitude cannot match.
            return entry == body.end() ? json() : json((*entry)["values"]["altitude"]);
        }
        case kind::measurement: break;
        }
        return body["values"]["altitude"];
    };
    for (const auto& c : sixteen_handlers()) {
        SCOPED_TRACE(label(c));
        const auto path = path_of(c, c.serial);
        const bool adjusts = c.version == "3.8.0";
        const auto stored = f.get(path);
        capture.clear();
        // An empty value is no request for another pressure: same bytes, nothing logged.
        EXPECT_EQ(f.get(path, {{"sea_level_pressure", ""}}), stored);
        EXPECT_EQ(capture.lines().size(), 0u);
        const auto higher = f.get(path, {{"sea_level_pressure", "102325"}});
        const auto lower = f.get(path, {{"sea_level_pressure", "100325"}});
        const double stored_altitude = altitude_in(c, stored.second)["magnitude"].get<double>();
        EXPECT_EQ(stored_altitude, 100.0);
        if (adjusts) {
            EXPECT_NEAR(altitude_in(c, higher.second)["magnitude"].get<double>(), 182.57, 0.01);
            EXPECT_NEAR(altitude_in(c, lower.second)["magnitude"].get<double>(), 16.45, 0.01);
            // Again, now that the adjusted replies may be kept.
            EXPECT_EQ(f.get(path, {{"sea_level_pressure", "102325"}}), higher);
        } else {
            // Routes before 3.8.0 ignore the pressure entirely: both replies equal the stored one.
            EXPECT_EQ(higher, stored);
            EXPECT_EQ(lower, stored);
        }
        if (c.of == kind::devices) {
            // Products are never adjusted.
            EXPECT_EQ(higher.second["products"], stored.second["products"]);
        }
        capture.clear();
        f.get(path, {{"sea_level_pressure", "abc"}});
        const auto lines = capture.lines();
        // "abc" is logged once by each 3.8.0 route and never by older ones.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("invalid sea_level_pressure") != std::string::npos; }),
                  adjusts ? 1 : 0);
    }
}

// A writer thread updates A1 on odd steps and C3 on even steps, 300 times, while 600 reads run.
// Every reply must parse as a whole list of three devices.
TEST(device_routes, replies_kept_while_the_vault_thread_writes_stay_whole_and_end_current) {
    counted_routes f;
    auto handle = morvex::device::handle::vault::make(f.vaults.vault);
    for (const char* serial : {"A1", "B2", "C3"}) {
        const auto device = vault::testing::device_document(serial, "M1", {"temperature"});
        handle.add_device(serial, "usbvesko", "M1", device, vault::testing::product_document("M1"),
                          vault::testing::exhaustive_document(serial, "M1", {"temperature"}),
                          vault::testing::exhaustive_product_document("M1"));
    }
    f.vaults.drain();
    std::thread writer([&] {
        for (int i = 1; i <= 300; ++i) {
            handle.update_device(i % 2 ? "A1" : "C3", "usbvesko",
                                 vault::testing::magnitude_patch({"temperature"}, static_cast<double>(i)),
                                 json::array(), nullptr);
            f.vaults.drain();
        }
    });
    for (int i = 0; i < 600; ++i) {
        const auto reply = f.get("/3.8.0/devices/usb/measurements");
        // With exceptions off, a reply that is not valid JSON parses to a discarded value, which
        // fails the is_array check.
        const auto list = json::parse(reply.body, nullptr, false);
        ASSERT_TRUE(list.is_array() && list.size() == 3) << reply.body;
    }
    writer.join();
    // The last writes: 299 to A1, 300 to C3.
    const handler_case measurements{"3.8.0", "usb", kind::measurements, ""};
    // Step 299 is the last odd one and goes to A1, step 300 goes to C3, and B2 keeps its initial
    // 1.5.
    EXPECT_EQ(shown(measurements, json::parse(f.get("/3.8.0/devices/usb/measurements").body)),
              "A1{temperature=299.0} B2{temperature=1.5} C3{temperature=300.0}");
}

}  // namespace
