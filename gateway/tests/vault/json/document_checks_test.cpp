/*
 * Feeds device, product and container documents to the vault document checks and compares each
 * result with the warnings logged into a log_capture. device_with derives each device case from
 * one well-formed USB and VCP device by a single JSON-pointer change. Each case runs the USB
 * check, then its warning text, then the lumivane check. Product checks must log nothing, while
 * the container walks name the first failing member by key.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/json/document_checks.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using nlohmann::json;
namespace vault = morvex::gateway::vault;

// Passes the USB check: it has usb and vcp connections and one channel with a magnitude, and no
// lumivane connection.
const char* const device_text = R"({"model":"USB-MOCK200","info":{"vendor":"V","product":"USB-MOCK200","serial":"S1",
    "firmware_version_major":1,"firmware_version_minor":1.0},"config":{"protocol":{"usb":true,"vcp":false}},
    "connections":{"usb":{"address":1,"bus":2,"product_id":"0001","vendor_id":"2222"},"vcp":{"port":"/dev/ttyACM0"}},
    "channels":{"t":{"period_ms":50,"value":{"unit":"°C","timestamp":"T","magnitude":1.5}}}})";

// The well-formed device with one change: a pointer set to a value (JSON text), or removed.
json device_with(const std::string& pointer, const char* value) {
    // value is JSON text, so 0 sets a number and "1" in quotes sets a string. nullptr erases the
    // last pointer token from its parent; for example "/model" removes model from the root.
    auto device = json::parse(device_text);
    const json::json_pointer at(pointer);
    if (value == nullptr) {
        device[at.parent_pointer()].erase(at.back());
    } else {
        device[at] = json::parse(value);
    }
    return device;
}

struct device_case {
    std::string name;
    json device;
    bool usb;
    bool lumivane;
    std::string usb_warning;  // of the USB check; empty when it passes
};

TEST(document_checks, device_documents_stage_by_stage) {
    auto lumivane = device_with("/connections", R"({"lumivane":{"host":"h","port":1,"device_port":2,"serial":"H"}})");
    // A magnitude may be null but must be present. vcp alone suffices, but a null usb with nothing
    // else does not. A lumivane-only device fails the USB check yet passes the lumivane one.
    const std::vector<device_case> cases{
        {"usb and vcp both well formed", json::parse(device_text), true, false, ""},
        {"not an object", json::array(), false, false, "is not an object"},
        {"model missing", device_with("/model", nullptr), false, false, "is not matching the device Json header"},
        {"firmware given as text", device_with("/info/firmware_version_major", R"("1")"), false, false,
         "is not matching the device Json info"},
        {"a config flag that is not a boolean", device_with("/config/protocol/vcp", "0"), false, false,
         "is not matching the device Json config"},
        {"connections an array", device_with("/connections", "[]"), false, false, "connections is not an object"},
        {"usb null and no vcp", device_with("/connections", R"({"usb":null})"), false, false,
         "has no connections found"},
        {"usb empty, vcp well formed", device_with("/connections/usb", "{}"), false, false,
         "usb connection is not matching the Json format"},
        {"vcp port a number", device_with("/connections/vcp/port", "3"), false, false,
         "vcp connection is not matching the Json format"},
        {"only vcp", device_with("/connections", R"({"vcp":{"port":"p"}})"), true, false, ""},
        {"no channels", device_with("/channels", "{}"), false, false, "has no channels found"},
        {"a null magnitude", device_with("/channels/t/value/magnitude", "null"), true, false, ""},
        {"no magnitude", device_with("/channels/t/value", R"({"unit":"u","timestamp":"T"})"), false, false,
         "is not matching channel Json format"},
        {"a lumivane connection alone", lumivane, false, true, "has no connections found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        morvex::testing::log_capture capture;
        EXPECT_EQ(vault::is_usb_device_valid(c.device), c.usb);
        // Lines are taken before the lumivane check runs, so only the USB check's warnings count
        // for each case.
        const auto lines = capture.lines();
        if (c.usb_warning.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Each failing case logs exactly one warning, from the first stage that fails.
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_NE(lines[0].find(c.usb_warning), std::string::npos) << lines[0];
        }
        EXPECT_EQ(vault::is_lumivane_device_valid(c.device), c.lumivane);
    }
    // A fresh capture after the loop, so the lumivane check's own warnings can be looked up.
    morvex::testing::log_capture capture;
    EXPECT_FALSE(vault::is_lumivane_device_valid(device_with("/connections/lumivane", "null")));
    EXPECT_TRUE(capture.contains("has no lumivane connection"));
    EXPECT_FALSE(vault::is_lumivane_device_valid(
        device_with("/connections", R"({"lumivane":{"host":"h","port":"1","device_port":2}})")));
    EXPECT_TRUE(capture.contains("lumivane connection is not matching the Json format"));
}

TEST(document_checks, product_documents_log_nothing) {
    const char* product = R"({"info":{"name":"N","vendor":"V","sku":"K","interfaces":{"usb":"u","vcp":"v"}},
        "channels":{"t":{"label":"T","description":"D","type":"temperature","unit":"°C","details":{"virtual":false}}}})";
    struct product_case {
        std::string pointer;
        const char* value;
        bool valid;
    };
    // An empty interfaces object fails while vcp alone passes. channels may be empty but must be
    // an object, and sku must be a string.
    const std::vector<product_case> cases{
        {"/info/name", R"("N")", true},
        {"/info/interfaces", R"({"vcp":"v"})", true},
        {"/info/interfaces", "{}", false},
        {"/info/interfaces", R"({"usb":1,"vcp":"v"})", false},
        {"/channels", "{}", true},
        {"/channels", "[]", false},
        {"/channels/t/details/virtual", R"("no")", false},
        {"/info/sku", "1", false},
    };
    // One capture spans every case, so the final check shows that no product check logged
    // anything, whether it passed or failed.
    morvex::testing::log_capture capture;
    for (const auto& c : cases) {
        auto document = json::parse(product);
        document[json::json_pointer(c.pointer)] = json::parse(c.value);
        EXPECT_EQ(vault::is_product_valid(document), c.valid) << c.pointer << " " << c.value;
    }
    EXPECT_FALSE(vault::is_product_valid(json::array()));
    EXPECT_TRUE(capture.lines().empty());
}

TEST(document_checks, walks_report_the_first_failing_member_by_key) {
    morvex::testing::log_capture capture;
    json container = json::object();
    // Keys iterate sorted, so a is checked before b. b, an empty object, would also fail, yet
    // nothing is logged for it, so the walk stops at a.
    container["devices"]["b"] = json::object();
    container["devices"]["a"] = device_with("/model", nullptr);
    EXPECT_FALSE(vault::is_usb_devices_valid(container));
    auto lines = capture.lines();
    // Two lines: the member's own warning, then the walk's line naming its key.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[0].find("is not matching the device Json header"), std::string::npos);
    EXPECT_NE(lines[1].find("with key(a) is not valid"), std::string::npos);

    capture.clear();
    // An empty devices object passes both walks; a missing one fails.
    EXPECT_TRUE(vault::is_usb_devices_valid(json{{"devices", json::object()}}));
    EXPECT_TRUE(vault::is_lumivane_devices_valid(json{{"devices", json::object()}}));
    EXPECT_FALSE(vault::is_usb_devices_valid(json::object()));
    EXPECT_TRUE(capture.contains("/devices is not an object"));
    // An empty product fails, and the walk's warning shows that product's JSON and key.
    EXPECT_FALSE(vault::is_products_valid(json{{"products", {{"M", json::object()}}}}));
    EXPECT_TRUE(capture.contains("product({}) with key(M) is not valid"));
    EXPECT_FALSE(vault::is_products_valid(json::array()));
    EXPECT_TRUE(capture.contains("js([]) is not an object"));
}

TEST(document_checks, exhaustive_products_need_every_channel_detail) {
    morvex::testing::log_capture capture;
    // Exhaustive channels need all five detail flags; erasing private below makes product M fail.
    const auto channel = json::parse(R"({"label":"T","description":"D","type":"t","unit":"u","details":{
        "virtual":false,"internal":false,"private":false,"removable":true,"has_user_calibration":true}})");
    // E has an empty channels object and still passes.
    json container = {{"products", {{"M", {{"channels", {{"t", channel}}}}}, {"E", {{"channels", json::object()}}}}}};
    EXPECT_TRUE(vault::is_exhaustive_products_valid(container));
    container["products"]["M"]["channels"]["t"]["details"].erase("private");
    EXPECT_FALSE(vault::is_exhaustive_products_valid(container));
    EXPECT_TRUE(capture.contains("with key(t) in product(M) is not valid exhaustive product channel format"));
    // A channels array fails with its own warning naming the product key.
    container["products"]["A"] = {{"channels", json::array()}};
    EXPECT_FALSE(vault::is_exhaustive_products_valid(container));
    EXPECT_TRUE(capture.contains("with key(A) has no channels object"));
    EXPECT_TRUE(vault::is_exhaustive_products_valid(json{{"products", json::object()}}));
}

}  // namespace
