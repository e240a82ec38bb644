/*
 * Tests how the vault manager is set up and read back. init_impl takes ten default unit codes, one
 * for each category from 1 to 10, plus an MQTT and a WebSocket handle. It refuses, with one
 * warning, any code of the wrong category, and a refused or repeated init registers no new hooks.
 * default_unit and default_unit_of read the stored defaults by category or by a unit code, and the
 * getters return copies of the vault's documents. vault_fixture supplies the vault and a recorder
 * whose handles log what would be sent.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/testing/log_capture.hpp"
#include "vault/vault_fixture.hpp"

namespace {

using morvex::gateway::vault::manager;
using morvex::gateway::vault::testing::json;
using morvex::gateway::vault::testing::vault_fixture;

using codes = std::vector<std::uint8_t>;

// Passes c[0] to c[9] in order, so c must hold at least ten codes; the handles come from f, which
// need not be the fixture that owns vault.
bool init(manager& vault, const codes& c, vault_fixture& f) {
    return vault.init_impl(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], f.record.mqtt_handle(),
                           f.record.ws_handle());
}

TEST(vault_manager, init_checks_every_default_unit_against_its_category) {
    struct init_case {
        codes units;
        bool accepted;
        std::string warning;
    };
    // 0xFF in every category is accepted and read back unchanged.
    const codes all_kept(10, 0xFF);
    // Each refused case expects one warning, naming the first category that fails. With {0x10,
    // 0x01, ...}, both temperature and pressure hold a code of the wrong category, yet only
    // temperature is reported.
    const std::vector<init_case> cases{
        {all_kept, true, ""},
        // celsius, kPa, MHz, V, A, W, m, ppm, %RH, lux
        {{0x01, 0x10, 0x53, 0x20, 0x25, 0x2A, 0x60, 0x1A, 0x04, 0x30}, true, ""},
        {{0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false,
         "default temperature is not of the right category"},
        {{0x10, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false,
         "default temperature is not of the right category"},
        {{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false,
         "default pressure is not of the right category"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, false,
         "default light intensity is not of the right category"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF}, false,
         "default relative humidity is not of the right category"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        // The capture is created before the fixture, so it also catches lines logged while the
        // fixture is built.
        morvex::testing::log_capture capture;
        vault_fixture f(false);
        EXPECT_EQ(init(*f.vault, c.units, f), c.accepted);
        const auto lines = capture.lines();
        if (c.accepted) {
            EXPECT_TRUE(lines.empty());
            // Category n reads back units[n - 1].
            for (std::uint8_t category = 1; category <= 10; ++category) {
                EXPECT_EQ(f.vault->default_unit(category), c.units[category - 1]);
            }
        } else {
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_NE(lines[0].find("[warning]"), std::string::npos);
            EXPECT_NE(lines[0].find(c.warning), std::string::npos);
            // A refused init stores none of the given codes; every category reads 0xFF.
            for (std::uint8_t category = 1; category <= 10; ++category) {
                EXPECT_EQ(f.vault->default_unit(category), 0xFF);
            }
            // No hook was registered.
            f.add("S1", "usbvesko", "M");
            f.drain();
            EXPECT_TRUE(f.record.topics().empty());
        }
    }
}

TEST(vault_manager, default_units_by_category_and_by_unit_code) {
    vault_fixture f(false);
    ASSERT_TRUE(init(*f.vault, {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x6B, 0xFF, 0xFF, 0xFF}, f));
    // Categories outside 1 to 10 give 0xFE, unlike a category left at 0xFF.
    EXPECT_EQ(f.vault->default_unit(0), 0xFE);
    EXPECT_EQ(f.vault->default_unit(11), 0xFE);
    EXPECT_EQ(f.vault->default_unit(1), 0x02);
    EXPECT_EQ(f.vault->default_unit(2), 0xFF);
    // default_unit_of finds the category of the unit code and returns that category's default:
    // 0x03 (kelvin) is a temperature unit, so it gives 0x02.
    EXPECT_EQ(f.vault->default_unit_of(0x03), 0x02);  // kelvin: temperature
    EXPECT_EQ(f.vault->default_unit_of(0x60), 0x6B);  // metre: length
    EXPECT_EQ(f.vault->default_unit_of(0x10), 0xFF);  // kPa: pressure, no default
    // 0xFF, 0xFE and 0x00 are refused like out-of-range categories and give 0xFE.
    EXPECT_EQ(f.vault->default_unit_of(0xFF), 0xFE);
    EXPECT_EQ(f.vault->default_unit_of(0xFE), 0xFE);
    EXPECT_EQ(f.vault->default_unit_of(0x00), 0xFE);
}

TEST(vault_manager, a_second_init_is_refused_and_keeps_the_first_registration) {
    morvex::testing::log_capture capture;
    // The default fixture is already initialised with its own recorder's handles; the second init
    // offers the handles of other.
    vault_fixture f;
    vault_fixture other(false);
    EXPECT_FALSE(init(*f.vault, codes(10, 0xFF), other));
    EXPECT_TRUE(capture.contains("vault manager is already initialized"));
    f.add("S1", "usbvesko", "M");
    f.drain();
    // One hook per list, still the first handles.
    EXPECT_EQ(f.record.topics(), (std::vector<std::string>{"events/S1", "meta/S1", "values/S1"}));
    EXPECT_EQ(f.record.messages(), std::vector<std::string>{"add_event S1"});
    EXPECT_TRUE(other.record.topics().empty());
}

TEST(vault_manager, getters_copy_and_accessors_keep_what_construction_gave) {
    vault_fixture f;
    // All ten getters return empty objects before any device is added.
    for (const auto& copy : {f.vault->usb_devices(), f.vault->usb_products(), f.vault->lumivane_devices(),
                             f.vault->lumivane_products(), f.vault->exhaustive_usb_devices(),
                             f.vault->exhaustive_usb_products(), f.vault->exhaustive_lumivane_devices(),
                             f.vault->exhaustive_lumivane_products(), f.vault->exhaustive_lumivane_hub_devices(),
                             f.vault->exhaustive_lumivane_hub_products()}) {
        EXPECT_EQ(copy, json::object());
    }
    f.add("S1", "usbvesko", "M");
    f.drain();
    auto copy = f.vault->usb_devices();
    EXPECT_EQ(copy, f.vault->usb_devices());
    // Writing into the copy must leave the stored document unchanged.
    copy["S1"]["model"] = "changed";
    EXPECT_EQ(f.vault->usb_devices()["S1"]["model"], "M");
    EXPECT_EQ(f.vault->service_name(), "morvex-device-service");
    EXPECT_EQ(f.vault->configuration(), (json{{"service", json::object()}}));
}

TEST(vault_manager, empty_handles_make_the_hooks_do_nothing) {
    vault_fixture f(false);
    // Default-constructed handles give the hooks nothing to call. The addition, update and removal
    // must still run to the end, and the document ends empty because the device was removed.
    ASSERT_TRUE(f.vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, {}, {}));
    f.add("S1", "usbvesko", "M");
    f.update("S1", "usbvesko", json::array(), json::array());
    f.remove("S1", "usbvesko");
    f.drain();
    EXPECT_EQ(f.vault->usb_devices(), json::object());
}

}  // namespace
