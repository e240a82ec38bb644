// Two open files of one emulated sensor, as the service has them when detection reads the serial
// of a sensor whose device client is polling it: each file is answered its own requests, as the
// kernel's usbfs answers them.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "morvex/protocol/usb/requests.hpp"
#include "usb_bed.hpp"

namespace {

using namespace usb_bed_test;

TEST(usb_open_files, each_file_of_a_sensor_reaps_its_own_requests) {
    usb_bed u;
    const auto model = make_sensor(0x289B, 0x0004, "123456");
    u.bed.plug(model, {1});
    u.start_libusb();
    // The polling file, opened first: libusb looks at it first for completions.
    const auto polling = u.device_of(0x0004);
    ASSERT_TRUE(polling && polling->open());
    for (int round = 0; round < 20; ++round) {
        // A request in flight on the polling file while the other file reads the serial.
        std::optional<std::string> raw;
        ASSERT_TRUE(pu::request::raw(u.ctx, polling, 200ms, 0, [&raw](bool ok, std::uint8_t, const auto& bytes) {
            raw = std::string(ok ? "ok " : "failed ") + std::to_string(bytes.size());
        }));
        const auto detection = u.device_of(0x0004);
        ASSERT_TRUE(detection && detection->open());
        std::string serial;
        EXPECT_TRUE(pu::read_string_descriptor(detection->usb_handle(), 3, serial, 200)) << "round " << round;
        EXPECT_EQ(serial, "123456") << "round " << round;
        detection->close();
        ASSERT_TRUE(u.run_until([&] { return raw.has_value(); })) << "round " << round;
        EXPECT_EQ(*raw, "ok 4") << "round " << round;
    }
    polling->close();
}

}  // namespace
