// The protocol client over the real libusb and an emulated sensor: a whole reading within one
// pass, and the sensor unplugged while a pass runs, then plugged in again.

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "morvex/protocol/usb/client.hpp"
#include "morvex/testing/log_capture.hpp"
#include "usb_bed.hpp"

namespace {

using namespace usb_bed_test;

struct reading_client {
    std::vector<std::string> events;
    std::shared_ptr<pu::client> c;

    explicit reading_client(const std::shared_ptr<pu::context>& ctx,
                            std::chrono::milliseconds request_timeout = reply_wait) {
        c = ctx->create<pu::client>([request_timeout](std::shared_ptr<pu::context> x) {
            return std::make_shared<pu::client>(std::move(x), request_timeout, "123456", 3);
        });
        c->set_ready_callback([this] { c->send_number_channels_command(0ms); });
        c->set_number_channel_recevied_callback([this](unsigned char n) {
            events.push_back(fmt::format("channels {}", n));
            c->send_channel_raw_command(0, 0ms);
        });
        c->set_channel_raw_received_callback([this](unsigned char ch, const std::vector<unsigned char>& b) {
            events.push_back(fmt::format("raw {} {}", ch, b.size()));
            if (ch == 0) {
                c->send_channel_raw_command(1, 0ms);
            }
        });
        c->set_unavailable_callback([this] { events.push_back("unavailable"); });
    }
};

TEST(usb_client, reads_a_sensor_within_one_pass) {
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");
    u.bed.plug(model, {1});
    // A budget that a loaded machine's round trips do not use up: the pass ends once nothing is
    // in flight.
    u.start_libusb(30s);
    auto device = u.device_of(0x0004);
    reading_client r(u.ctx);
    ASSERT_TRUE(r.c->init(device));
    ASSERT_TRUE(r.c->start());
    static_cast<void>(u.ctx->process_events());
    EXPECT_EQ(r.events, (std::vector<std::string>{"channels 2", "raw 0 4", "raw 1 2"}));
    EXPECT_EQ(device->open_count(), 0u) << "closed after the pass";
    EXPECT_EQ(u.ctx->active_transfers(), 0u);
    r.c->stop();
}

TEST(usb_client, an_unplugged_sensor_stops_its_client_and_comes_back) {
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");
    const int id = u.bed.plug(model, {1});
    u.start_libusb(50ms);
    auto device = u.device_of(0x0004);
    // The request held in flight at the unplug ends at this time-out; the reading after the replug
    // is answered well within it.
    reading_client r(u.ctx, 1s);
    ASSERT_TRUE(r.c->init(device));
    u.bed.hold_replies(true);
    ASSERT_TRUE(r.c->start());
    static_cast<void>(u.ctx->process_events());  // the channel count stays in flight
    EXPECT_TRUE(r.events.empty());
    morvex::testing::log_capture log;
    u.bed.unplug(id);
    ASSERT_TRUE(u.run_until([&] { return !r.c->is_started(); }));
    EXPECT_EQ(r.events, (std::vector<std::string>{"unavailable"}));
    EXPECT_TRUE(log.contains("unable to get number of channels for client with serial_number(123456)"));
    EXPECT_EQ(u.ctx->active_transfers(), 0u);
    device.reset();
    ASSERT_TRUE(u.run_until([&] { return !u.device_of(0x0004); })) << "libusb forgets the device";

    u.bed.hold_replies(false);
    u.bed.replug(id);
    std::shared_ptr<pu::device_handle> again;
    ASSERT_TRUE(u.run_until([&] { return (again = u.device_of(0x0004)) != nullptr; }));
    EXPECT_EQ(again->address(), u.bed.address(id));
    r.events.clear();
    ASSERT_TRUE(r.c->init(again));
    ASSERT_TRUE(r.c->start());
    ASSERT_TRUE(u.run_until([&] { return r.events.size() >= 3; }));
    EXPECT_EQ(r.events, (std::vector<std::string>{"channels 2", "raw 0 4", "raw 1 2"}));
    r.c->stop();
}

}  // namespace
