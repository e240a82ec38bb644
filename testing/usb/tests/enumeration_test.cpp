// Finding sensors through the real libusb on an emulated bus: vendor and product filtering, the
// serial-number rules, the identity handed on, string descriptors and counted opens.

#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/definitions/constants/usb.hpp"
#include "morvex/testing/log_capture.hpp"
#include "usb_bed.hpp"

namespace {

using namespace usb_bed_test;

// Reads the product id from each handle's device descriptor through libusb. The ids are sorted, so
// the expected lists do not depend on the order of enumeration.
std::vector<std::uint16_t> products(const std::vector<std::shared_ptr<pu::device_handle>>& handles) {
    std::vector<std::uint16_t> ids;
    for (const auto& h : handles) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(h->usb_device(), &d);
        ids.push_back(d.idProduct);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Five devices, one per root port. Only two belong to the product line, and the other three must
// be filtered out for different reasons.
TEST(usb_enumeration, keeps_only_the_sensors_of_the_product_line) {
    usb_bed u;
    u.bed.plug(make_sensor(0x289B, 0x0004, "123456"), {1});
    u.bed.plug(make_sensor(0x1781, 0x0A98, "234567"), {2});
    u.bed.plug(make_sensor(0x1781, 0x0C9F, "345678"), {3});  // another maker's device on the shared vendor id
    u.bed.plug(make_sensor(0x289B, 0x0B00, "456789"), {4});  // the networked hub
    u.bed.plug(make_sensor(0x046D, 0xC52B, "567890"), {5});  // an unrelated vendor
    u.start_libusb();
    morvex::testing::log_capture log;
    // The vendor-0x046D device is outside the vendor list. 0x0C9F shares a listed vendor id but is
    // not kept. 0x0B00 is skipped with a debug line that gives it in decimal: 0x0B00 = 2816.
    EXPECT_EQ(products(pu::get_devices(u.ctx, pu::vendor_ids)), (std::vector<std::uint16_t>{0x0004, 0x0A98}));
    EXPECT_TRUE(logged(log, "debug", "Lumivane PID(2816) is not supported on USB: skipping..."));
    // Narrowing the vendor list to 0x1781 leaves only 0x0A98. The 0x0C9F device on the same vendor
    // is still excluded.
    EXPECT_EQ(products(pu::get_devices(u.ctx, {0x1781})), (std::vector<std::uint16_t>{0x0A98}));
    // An empty vendor list does not mean "no vendors": it yields the same two sensors as the full
    // list.
    EXPECT_EQ(products(pu::get_devices(u.ctx, {})), (std::vector<std::uint16_t>{0x0004, 0x0A98}));
    // Enumeration only lists handles. Each must come back with an open count of zero.
    for (const auto& h : pu::get_devices(u.ctx, {})) {
        EXPECT_EQ(h->open_count(), 0u) << "enumeration opens nothing";
    }
}

TEST(usb_enumeration, finds_nothing_on_an_empty_bus) {
    usb_bed u;
    u.start_libusb();
    morvex::testing::log_capture log;
    EXPECT_TRUE(pu::get_devices(u.ctx, pu::vendor_ids).empty());
}

// The serial a sensor reports, whether device_details returns true, whether it hands the identity
// to the callback, and a log line that is checked only when a level is given.
struct details_case {
    std::string serial;
    bool result;
    bool called;
    std::string level;
    std::string message;
};

// A six-digit serial is logged as dev and an A-prefixed one as prod. The vendor in the messages is
// 0x289B printed in decimal, 10395. SIM0001 is accepted with no log check. The three placeholder
// serials return false quietly at trace level. An empty serial, a non-digit serial or an
// eleven-digit serial is reported at info as invalid.
TEST(usb_device_details, applies_the_serial_rules) {
    const std::vector<details_case> cases = {
        {"123456", true, true, "trace", "dev device found with serial number(123456) for vendor_id(10395)"},
        {"A123456", true, true, "trace", "prod device found with serial number(A123456) for vendor_id(10395)"},
        {"SIM0001", true, true, "", ""},
        {"000001", false, false, "trace", "skipping device with non programmed serial number(000001)"},
        {"UNDEF", false, false, "trace", "skipping device with non programmed serial number(UNDEF)"},
        {"REDEF", false, false, "trace", "skipping device with non programmed serial number(REDEF)"},
        {"", false, false, "info", "invalid device serial found with serial number() for vendor_id(10395)"},
        {"12AB", false, false, "info", "invalid device serial found with serial number(12AB)"},
        {"12345678901", false, false, "info", "invalid device serial found with serial number(12345678901)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        usb_bed u;
        u.bed.plug(make_sensor(0x289B, 0x0004, c.serial), {1});
        u.start_libusb();
        auto handle = u.device_of(0x0004);
        ASSERT_TRUE(handle);
        morvex::testing::log_capture log;
        bool called = false;
        // The variadic lambda ignores the identity and only records that it was delivered.
        EXPECT_EQ(pu::device_details(handle, {}, [&](auto&&...) { called = true; }), c.result);
        EXPECT_EQ(called, c.called);
        if (!c.level.empty()) {
            EXPECT_TRUE(logged(log, c.level, c.message));
        }
        // device_details opens the handle to read strings. Whether it accepts or rejects the
        // serial, it must leave the open count at zero.
        EXPECT_EQ(handle->open_count(), 0u) << "closed again on every path";
    }
}

// A serial already in the known set still returns true but delivers nothing and logs nothing. A
// true return therefore means the device was handled, not that it is new.
TEST(usb_device_details, a_known_serial_is_skipped_without_a_word) {
    usb_bed u;
    u.bed.plug(make_sensor(0x289B, 0x0004, "123456"), {1});
    u.start_libusb();
    auto handle = u.device_of(0x0004);
    ASSERT_TRUE(handle);
    morvex::testing::log_capture log;
    bool called = false;
    EXPECT_TRUE(pu::device_details(handle, {"123456"}, [&](auto&&...) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.lines().empty());
}

// The identity passed to the callback is checked field by field for a sensor behind a hub. The
// port path runs from the root and the single port is its last element.
TEST(usb_device_details, hands_on_the_identity_with_the_port_path) {
    usb_bed u;
    // The hub on root port 3 must exist before a sensor can be plugged at path {3, 2} behind it.
    u.bed.add_hub({3});
    sensor_identity id;
    id.vendor_id = 0x289B;
    id.product_id = 0x0004;
    // The high byte gives major 1. The low byte is read as two decimal digits, 0xA times ten plus
    // 0xB, which gives 111.
    id.bcd_device = 0x01AB;
    id.manufacturer = "Morvex Technologies inc.";
    id.product = "USB-MOCK210";
    id.serial = "A123456";
    const int plugged = u.bed.plug(std::make_shared<sensor_model>(id), {3, 2});
    u.start_libusb();
    auto handle = u.device_of(0x0004);
    ASSERT_TRUE(handle);
    std::vector<std::string> seen;
    ASSERT_TRUE(pu::device_details(handle, {},
                                   [&](std::uint8_t bus, std::uint8_t address, std::uint8_t port,
                                       const std::vector<std::uint8_t>& ports, std::uint16_t vendor,
                                       std::uint16_t product_id, const std::string& manufacturer,
                                       const std::string& product, std::uint8_t major, std::uint8_t minor,
                                       const std::string& serial, std::shared_ptr<pu::device_handle> h) {
                                       EXPECT_EQ(bus, 1);
                                       // The address is whatever the bed assigned at plug time, so
                                       // it is read back rather than fixed.
                                       EXPECT_EQ(address, u.bed.address(plugged));
                                       EXPECT_EQ(port, 2);
                                       EXPECT_EQ(ports, (std::vector<std::uint8_t>{3, 2}));
                                       EXPECT_EQ(vendor, 0x289B);
                                       EXPECT_EQ(product_id, 0x0004);
                                       EXPECT_EQ(manufacturer, "Morvex Technologies inc.");
                                       EXPECT_EQ(product, "USB-MOCK210");
                                       EXPECT_EQ(major, 1);
                                       EXPECT_EQ(minor, 111);
                                       EXPECT_EQ(serial, "A123456");
                                       // The callback receives the very handle passed in, not a
                                       // new one for the same device.
                                       EXPECT_EQ(h, handle);
                                       seen.push_back("called");
                                   }));
    EXPECT_EQ(seen.size(), 1u);
}

// A raw string descriptor reply and what reading it must produce. The text is compared even on
// failure, when it must still be the sentinel written before the read.
struct string_case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::string text;
    std::string warning;
};

// A reply starts with a length byte and type 3, then UTF-16LE units. Decoding covers only what
// both the length byte and the reply allow. Length 10 with a 6-byte reply decodes "ab" and warns,
// while length 4 with more bytes decodes just "a". An odd length, a lone high surrogate, a wrong
// type, or a length below the two-byte header all fail.
TEST(usb_string_descriptor, is_decoded_from_what_both_length_and_reply_allow) {
    const std::vector<string_case> cases = {
        {"plain", {8, 3, 'a', 0, 'b', 0, 'c', 0}, true, "abc", ""},
        {"only the header", {2, 3}, true, "", ""},
        {"shorter than its length byte", {10, 3, 'a', 0, 'b', 0}, true, "ab", "Only able to read 6 bytes from a length if 10"},
        {"longer than its length byte", {4, 3, 'a', 0, 'b', 0}, true, "a", ""},
        {"odd length", {5, 3, 'a', 0, 'b'}, false, "untouched", "is not valid UTF-16LE"},
        {"broken surrogate pair", {4, 3, 0x00, 0xD8}, false, "untouched", "is not valid UTF-16LE"},
        {"not a string descriptor", {4, 2, 'a', 0}, false, "untouched",
         "Invalid string descriptor type(2) expected LIBUSB_DT_STRING(3)"},
        {"one byte", {1}, false, "untouched", "Invalid string descriptor length(1) it must be greather than (2)"},
        {"a length byte below the header", {1, 3, 'a', 0}, false, "untouched", "Invalid string descriptor length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        usb_bed u;
        auto model = make_sensor(0x289B, 0x0004, "123456");
        // Descriptor 2 is replaced per case. The later test shows device_details reads the product
        // name from it.
        model->set_string_descriptor(2, c.bytes);
        u.bed.plug(model, {1});
        u.start_libusb();
        auto handle = u.device_of(0x0004);
        // The read needs an open handle, which each case closes again at its end.
        ASSERT_TRUE(handle && handle->open());
        morvex::testing::log_capture log;
        std::string text = "untouched";
        // On failure the output string must keep "untouched", so a failed read never leaves
        // partial text behind.
        EXPECT_EQ(pu::read_string_descriptor(handle->usb_handle(), 2, text), c.ok);
        EXPECT_EQ(text, c.text);
        if (!c.warning.empty()) {
            EXPECT_TRUE(logged(log, "warning", c.warning));
        }
        handle->close();
    }
}

// One undecodable product string is enough to fail the whole details call, before the callback is
// reached.
TEST(usb_string_descriptor, a_product_name_that_cannot_be_decoded_fails_the_details) {
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");
    model->set_string_descriptor(2, {5, 3, 'a', 0, 'b'});
    u.bed.plug(model, {1});
    u.start_libusb();
    bool called = false;
    EXPECT_FALSE(pu::device_details(u.device_of(0x0004), {}, [&](auto&&...) { called = true; }));
    EXPECT_FALSE(called);
}

// A serial with an embedded newline and 100 trailing 'x' characters. In the log line the newline
// must appear escaped as \x0A, and the line must be cut so that no run of 80 'x' characters
// survives.
TEST(usb_device_details, logs_a_hostile_serial_cut_and_escaped) {
    usb_bed u;
    u.bed.plug(make_sensor(0x289B, 0x0004, std::string("bad\nserial") + std::string(100, 'x')), {1});
    u.start_libusb();
    morvex::testing::log_capture log;
    EXPECT_FALSE(pu::device_details(u.device_of(0x0004), {}, [](auto&&...) {}));
    bool found = false;
    for (const auto& line : log.lines()) {
        if (line.find("invalid device serial found") != std::string::npos) {
            found = true;
            EXPECT_NE(line.find("bad\\x0Aserial"), std::string::npos) << line;
            EXPECT_EQ(line.find(std::string(80, 'x')), std::string::npos) << "cut";
        }
    }
    EXPECT_TRUE(found);
}

// Opens are counted. Two opens need two closes before usb_handle goes null, and a third close
// leaves the count at zero. Delayed closes only queue: three of them against two opens change
// nothing until processed, and then both the count and the queue are zero.
TEST(usb_device_handle, counts_opens_and_closes_later_on_request) {
    usb_bed u;
    u.bed.plug(make_sensor(0x289B, 0x0004, "123456"), {1});
    u.start_libusb();
    auto handle = u.device_of(0x0004);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->open());
    ASSERT_TRUE(handle->open());
    handle->close();
    EXPECT_NE(handle->usb_handle(), nullptr) << "still open once";
    handle->close();
    EXPECT_EQ(handle->usb_handle(), nullptr);
    handle->close();
    EXPECT_EQ(handle->open_count(), 0u);

    ASSERT_TRUE(handle->open());
    ASSERT_TRUE(handle->open());
    handle->delayed_close();
    handle->delayed_close();
    handle->delayed_close();
    EXPECT_EQ(handle->open_count(), 2u) << "nothing closes before it is processed";
    handle->process_delayed_close();
    EXPECT_EQ(handle->open_count(), 0u);
    EXPECT_EQ(handle->pending_closes(), 0u);
    EXPECT_EQ(handle->usb_handle(), nullptr);

    ASSERT_TRUE(handle->open());
    // Releasing the last reference while still open closes the device in the destructor.
    handle.reset();  // destroyed while open: closes the device
}

// A handle built without a device refuses to open and reports bus 0.
TEST(usb_device_handle, without_a_device_never_opens) {
    pu::device_handle handle(nullptr);
    EXPECT_FALSE(handle.open());
    EXPECT_EQ(handle.bus_number(), 0);
}

}  // namespace

namespace {

// Addresses come round again as on a real bus, so a long run of plugs keeps finding new sensors;
// the address of a sensor still plugged is never given to another.
TEST(usb_enumeration, finds_every_sensor_of_a_long_run_of_plugs) {
    // The kept sensor holds its address for the whole run, so each fresh plug at port 1 must
    // receive a different one.
    usb_bed u;
    const int kept = u.bed.plug(make_sensor(0x289B, 0x0004, "100000"), {2});
    u.start_libusb();
    for (int i = 0; i < 300; ++i) {
        const int id = u.bed.plug(make_sensor(0x289B, 0x0005, std::to_string(200000 + i)), {1});
        ASSERT_NE(u.bed.address(id), u.bed.address(kept)) << "plug " << i;
        std::shared_ptr<pu::device_handle> found;
        // Detection goes through libusb's own hotplug handling, so the test polls until the new
        // product appears.
        ASSERT_TRUE(u.run_until([&] { return (found = u.device_of(0x0005)) != nullptr; })) << "plug " << i;
        ASSERT_TRUE(found->open()) << "plug " << i;
        std::string serial;
        // Descriptor 3 holds the serial. Matching it proves the handle reached this plug's sensor
        // and not an earlier one at a reused address.
        EXPECT_TRUE(pu::read_string_descriptor(found->usb_handle(), 3, serial, 200)) << "plug " << i;
        EXPECT_EQ(serial, std::to_string(200000 + i));
        found->close();
        // The handle is released before the unplug, so libusb can drop the device. The wait below
        // then guarantees the next iteration cannot find a stale 0x0005.
        found.reset();
        u.bed.unplug(id);
        ASSERT_TRUE(u.run_until([&] { return !u.device_of(0x0005); })) << "plug " << i;
    }
}

}  // namespace
