// The context's shutdown over the real libusb: requests that a sensor never answers are
// cancelled, their completions handled (a follow-up submitted from one is cancelled in turn), and
// the libusb context goes with the last holder of the context.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/usb/requests.hpp"
#include "usb_bed.hpp"

namespace {

using namespace usb_bed_test;
namespace request = pu::request;

TEST(usb_context_shutdown, cancels_the_requests_in_flight_and_lets_libusb_go_with_the_context) {
    const auto open_before = pu::open_libusb_contexts();
    {
        usb_bed u;
        auto model = make_sensor(0x289B, 0x0004, "123456");
        // No raw reading is ever answered; each request waits ten minutes, the shutdown far less.
        model->add_fault(fault{0x10, fault_kind::timeout, 0, 0});
        u.bed.plug(model, {1});
        u.start_libusb();
        EXPECT_EQ(pu::open_libusb_contexts(), open_before + 1);
        const auto device = u.device_of(0x0004);
        ASSERT_TRUE(device);
        constexpr auto never = 600s;
        std::vector<std::string> outcomes;
        const auto note = [&outcomes](bool ok, std::uint8_t channel, const std::vector<std::uint8_t>&) {
            outcomes.push_back(std::string(ok ? "ok " : "failed ") + std::to_string(channel));
        };
        ASSERT_TRUE(request::raw(u.ctx, device, never, 0, note));
        // The first completion asks for one more reading, which the shutdown meets in flight too.
        ASSERT_TRUE(request::raw(u.ctx, device, never, 1, [&](bool ok, std::uint8_t channel, const auto& bytes) {
            note(ok, channel, bytes);
            EXPECT_TRUE(request::raw(u.ctx, device, never, 2, note));
        }));
        ASSERT_TRUE(u.run_until([&] { return model->vendor_requests().size() == 2; }));
        EXPECT_EQ(u.ctx->in_flight_transfers(), 2u);

        morvex::testing::log_capture log;
        EXPECT_TRUE(u.ctx->shut_down(20s));
        std::sort(outcomes.begin(), outcomes.end());
        EXPECT_EQ(outcomes, (std::vector<std::string>{"failed 0", "failed 1", "failed 2"}));
        EXPECT_EQ(model->vendor_requests().size(), 3u);
        EXPECT_EQ(u.ctx->in_flight_transfers(), 0u);
        EXPECT_EQ(u.ctx->active_transfers(), 0u) << "the completed transfers are released";
        // Cancelled by their owner: no transfer failure or time-out of the device is logged.
        EXPECT_FALSE(logged(log, "warning", "Transfer"));
        device->process_delayed_close();
        EXPECT_EQ(device->open_count(), 0u);
    }
    EXPECT_EQ(pu::open_libusb_contexts(), open_before);
}

}  // namespace
