// The sixteen device and measurement handlers (family x kind x version) over a vault filled
// through its handle, reached through the route table as the server dispatches them.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"
#include "morvex/gateway/http/router.hpp"
#include "morvex/testing/log_capture.hpp"
#include "vault/vault_fixture.hpp"

namespace {

using nlohmann::json;
using namespace morvex::gateway;

json altitude_device(const std::string& serial, const std::string& model, double altitude) {
    auto device = vault::testing::device_document(serial, model, {"temperature", "altitude"});
    device["channels"]["altitude"]["value"] = {{"magnitude", altitude}, {"timestamp", "t"}, {"unit", "m"}};
    return device;
}

struct routes_fixture {
    routes_fixture() {
        auto handle = morvex::device::handle::vault::make(vaults.vault);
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
        vaults.drain();
        router.init(service, nullptr, vaults.vault, nullptr, nullptr);
    }

    // Dispatches like the server: route lookup, handler, or the error handler with 404.
    std::pair<int, json> get(const std::string& path, const std::map<std::string, std::string>& query = {}) {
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
        return {ctx->response.status, json::parse(ctx->response.body)};
    }

    vault::testing::vault_fixture vaults;
    http::server::service service;
    http::router<http::routes::info, http::routes::v3_5_0, http::routes::v3_6_0, http::routes::v3_7_0,
                 http::routes::v3_8_0, http::routes::expert::v3_6_0>
        router;
};

using check = std::function<void(int status, const json& body)>;

void devices_with_hub_serial(bool shown, int status, const json& body) {
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body["devices"].size(), 1u);
    EXPECT_EQ(body["products"].size(), 1u);
    EXPECT_EQ(body["devices"]["L1"]["connections"]["lumivane"].contains("serial"), shown);
    EXPECT_EQ(body["devices"]["L1"]["connections"]["lumivane"]["host"], "10.0.0.2");
}

TEST(device_routes, every_handler_of_every_version) {
    routes_fixture f;
    const check usb_devices = [](int status, const json& body) {
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body["devices"].begin().key(), "A1");
        EXPECT_EQ(body["devices"].size(), 2u);
        EXPECT_TRUE(body["products"].contains("M1"));
    };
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto [status, body] = f.get(c.path);
        c.expect(status, body);
    }
}

TEST(device_routes, the_sea_level_rule_of_3_8_0) {
    routes_fixture f;
    morvex::testing::log_capture capture;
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
        EXPECT_EQ(altitude_of(path, "101326"), 100.0);
        EXPECT_NEAR(altitude_of(path, "102325"), 182.57, 0.01);
        EXPECT_NEAR(altitude_of(path, "100325"), 16.45, 0.01);
        EXPECT_EQ(altitude_of(path, "abc"), 100.0);
        // The older versions never adjust.
        std::string old = path;
        old.replace(1, 5, "3.7.0");
        EXPECT_EQ(altitude_of(old, "102325"), 100.0);
    }
    EXPECT_TRUE(capture.contains("invalid sea_level_pressure parameter(abc): using default(101325)"));
    capture.clear();
    const auto [status, body] = f.get("/3.8.0/devices/usb/NOPE/measurement", {{"sea_level_pressure", "x\x01y"}});
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(capture.contains("sea_level_pressure"));
    f.get("/3.8.0/devices/usb/measurements", {{"sea_level_pressure", std::string(100, 'z') + "\x01"}});
    EXPECT_TRUE(capture.contains("parameter(" + std::string(64, 'z') + "...)"));
    // Products are never adjusted, and the stored documents keep their values.
    EXPECT_EQ(f.vaults.vault->usb_devices()["B2"]["channels"]["altitude"]["value"]["magnitude"], 100.0);
}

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
    EXPECT_EQ(call("/morvex-service-info").second,
              R"({"service_name":"morvex-device-service","status":"ok","version":{"major":3,"minor":8,"patch":0,"tag":"v3.8.0-r7","tweak":0}})");
    EXPECT_EQ(call("/morvex-service-info", {{"pretty", "true"}}).second.substr(0, 6), "{\n    ");
}

}  // namespace
