/*
 * Tests the route helpers that serialize JSON replies and that rescale altitude readings when a
 * client asks for a sea-level pressure other than the configured one. Each test builds a server
 * context or a JSON document directly, calls one helper and checks the result, with no server
 * running. send_json fills the context's response status, content type and body and returns the
 * status. The sea-level helpers rewrite length magnitudes in place in single values, in an entry's
 * "values" map and in device documents' channels, leaving other units, null magnitudes and
 * unexpected shapes as they were.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/http/routes/sea_level_pressure.hpp"
#include "morvex/gateway/http/routes/send_json.hpp"

namespace {

using nlohmann::json;
using namespace morvex::gateway::http;

// The request's params become exactly the given map; an empty map means no query parameters.
std::shared_ptr<server::context> context_with(const std::map<std::string, std::string>& params) {
    auto ctx = std::make_shared<server::context>();
    ctx->request.params = params;
    return ctx;
}

TEST(send_json, compact_unless_pretty_is_true_in_any_case) {
    // Keys are given as b then a, but both expected bodies list a first, so object keys come out
    // sorted; é stays raw UTF-8 rather than escaped.
    const json document = {{"b", {{"x", 1}}}, {"a", "é"}};
    struct pretty_case {
        std::string pretty;
        bool indented;
    };
    // Only "true" in any letter case turns indenting on; "1" and "yes" stay compact, and the empty
    // string stands for no pretty parameter at all.
    for (const auto& c : std::vector<pretty_case>{{"", false}, {"false", false}, {"1", false}, {"yes", false},
                                                  {"true", true}, {"TRUE", true}, {"True", true}}) {
        auto ctx = context_with(c.pretty.empty() ? std::map<std::string, std::string>{}
                                                 : std::map<std::string, std::string>{{"pretty", c.pretty}});
        // A non-200 status passes straight through to the response and the return value.
        EXPECT_EQ(routes::send_json(document, 404, ctx), 404);
        EXPECT_EQ(ctx->response.status, 404);
        EXPECT_EQ(ctx->response.content_type, "application/json");
        EXPECT_EQ(ctx->response.body, c.indented ? "{\n    \"a\": \"é\",\n    \"b\": {\n        \"x\": 1\n    }\n}"
                                                 : R"({"a":"é","b":{"x":1}})")
            << c.pretty;
    }
}

TEST(send_json, invalid_utf8_is_replaced_not_thrown) {
    auto ctx = context_with({});
    // The product ends in two bytes that are not valid UTF-8; each becomes one three-byte
    // replacement sequence, and the call still returns the status instead of throwing.
    EXPECT_EQ(routes::send_json({{"product", std::string("ab\xFF\xC3")}}, 200, ctx), 200);
    EXPECT_EQ(ctx->response.body, "{\"product\":\"ab\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

json value(double magnitude, const std::string& unit) {
    return {{"magnitude", magnitude}, {"unit", unit}, {"timestamp", "2026-01-01T00:00:00.000Z"}};
}

TEST(sea_level_pressure, recomputes_length_values_only) {
    struct adjust_case {
        std::string name;
        json before;
        double requested;
        json after;
    };
    // The pressure the stored altitudes were computed against.
    const double configured = 101325.0;
    // With 1000 Pa above the configured pressure, 100 m becomes about 182.57 m; 328.0839895 ft is
    // 100 m, so feet give the same result, reported in metres. Non-length units, null magnitudes
    // and zero or negative requested pressures leave the value unchanged.
    const std::vector<adjust_case> cases = {
        {"higher pressure, higher altitude", value(100.0, "m"), configured + 1000, value(182.57008361816406, "m")},
        {"feet come back in metres", value(328.0839895, "ft"), configured + 1000, value(182.57008361816406, "m")},
        {"temperature untouched", value(100.0, "°C"), configured + 1000, value(100.0, "°C")},
        {"pressure untouched", value(100.0, "kPa"), configured + 1000, value(100.0, "kPa")},
        {"null magnitude untouched",
         {{"magnitude", nullptr}, {"unit", "m"}, {"error", "No Data"}},
         configured + 1000,
         {{"magnitude", nullptr}, {"unit", "m"}, {"error", "No Data"}}},
        {"zero pressure untouched", value(100.0, "m"), 0.0, value(100.0, "m")},
        {"negative pressure untouched", value(100.0, "m"), -5.0, value(100.0, "m")},
    };
    for (const auto& c : cases) {
        json adjusted = c.before;
        routes::adjust_value_for_sea_level_pressure(adjusted, configured, c.requested);
        // Numeric results are compared within 1e-3, with unit and timestamp checked separately;
        // the null case is compared whole, which also shows no keys were added.
        if (c.after["magnitude"].is_number()) {
            EXPECT_NEAR(adjusted["magnitude"].get<double>(), c.after["magnitude"].get<double>(), 1e-3) << c.name;
            EXPECT_EQ(adjusted["unit"], c.after["unit"]) << c.name;
            EXPECT_EQ(adjusted["timestamp"], c.after["timestamp"]) << c.name;
        } else {
            EXPECT_EQ(adjusted, c.after) << c.name;
        }
    }
    // 1000 Pa below the configured pressure lowers 100 m to about 16.45 m.
    json lower = value(100.0, "m");
    routes::adjust_value_for_sea_level_pressure(lower, configured, configured - 1000);
    EXPECT_NEAR(lower["magnitude"].get<double>(), 16.45, 0.01);
    json exact = value(100.0, "m");
    routes::adjust_value_for_sea_level_pressure(exact, configured, configured + 1000);
    // The result survives a round trip through float unchanged, so the adjusted magnitude is held
    // to float precision.
    EXPECT_EQ(exact["magnitude"].get<double>(), static_cast<double>(static_cast<float>(exact["magnitude"].get<double>())));
}

TEST(sea_level_pressure, entries_and_device_documents) {
    json entry = {{"serial", "S1"}, {"timestamp", "t"},
                  {"values", {{"altitude", {{"magnitude", 100.0}, {"unit", "m"}}}, {"temperature", {{"magnitude", 20.0}, {"unit", "°C"}}}}}};
    routes::adjust_values_for_sea_level_pressure(entry, 101325.0, 102325.0);
    EXPECT_NEAR(entry["values"]["altitude"]["magnitude"].get<double>(), 182.57, 0.01);
    EXPECT_EQ(entry["values"]["temperature"]["magnitude"], 20.0);

    // S1 has one well-formed channel and a non-object channel "odd"; S2's channels is not an
    // object and S3 is not an object at all. Only the well-formed channel changes.
    json devices = {{"S1", {{"channels", {{"altitude", {{"value", value(100.0, "m")}}}, {"odd", 5}}}}},
                    {"S2", {{"channels", 3}}},
                    {"S3", 7}};
    const json untouched = devices;
    routes::adjust_channels_for_sea_level_pressure(devices, 101325.0, 102325.0);
    EXPECT_NEAR(devices["S1"]["channels"]["altitude"]["value"]["magnitude"].get<double>(), 182.57, 0.01);
    EXPECT_EQ(devices["S1"]["channels"]["odd"], 5);
    EXPECT_EQ(devices["S2"], untouched["S2"]);
    EXPECT_EQ(devices["S3"], untouched["S3"]);
}

TEST(sea_level_pressure, pressures_within_one_pascal_count_as_the_same) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A difference of exactly 1 Pa counts as the same, 1.5 Pa does not; equal infinities match,
    // while NaN matches nothing, itself included.
    EXPECT_TRUE(routes::same_sea_level_pressure(101325.0, 101326.0));
    EXPECT_TRUE(routes::same_sea_level_pressure(101325.0, 101324.0));
    EXPECT_FALSE(routes::same_sea_level_pressure(101325.0, 101326.5));
    EXPECT_TRUE(routes::same_sea_level_pressure(inf, inf));
    EXPECT_FALSE(routes::same_sea_level_pressure(101325.0, inf));
    EXPECT_FALSE(routes::same_sea_level_pressure(nan, nan));
    EXPECT_FALSE(routes::same_sea_level_pressure(101325.0, nan));
}

}  // namespace
