// User-calibration writes through the real libusb: the requests of each chain as the emulated
// sensor received them, and a failure at a chunk and at the save.

#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "morvex/protocol/usb/calibration_writes.hpp"
#include "morvex/testing/log_capture.hpp"
#include "usb_bed.hpp"

namespace {

using namespace usb_bed_test;
namespace request = pu::request;

// (request, value, index) of every vendor request, as text.
std::vector<std::string> received(const sensor_model& model) {
    std::vector<std::string> out;
    for (const auto& s : model.vendor_requests()) {
        // An index of 0xFFFF is printed as "save", so the closing request of a chain reads apart
        // from the chunk offsets. For example, request 0x23 with value 0x0201 and index 0xFFFF
        // becomes "23 0201 save".
        out.push_back(fmt::format("{:02X} {:04X} {}", s.request, s.value, s.index == 0xFFFF ? "save" : std::to_string(s.index)));
    }
    return out;
}

// One write scenario. It holds the call that starts the write, the faults the model injects, the
// single outcome the callback must report, and the request texts the sensor must have received, in
// order. It also holds a log level and message, which are checked only when the level is
// non-empty.
struct chain_case {
    std::string name;
    // Wraps each writer so all three write kinds share one signature. The returned bool says
    // whether the write was accepted for sending, not whether it succeeded.
    std::function<bool(usb_bed&, const std::shared_ptr<pu::device_handle>&, request::write_callback)> write;
    std::vector<fault> faults;
    bool ok;
    std::vector<std::string> requests;
    std::string level;
    std::string message;
};

TEST(usb_calibration_writes, send_their_chains_request_by_request) {
    // Reused by the fault cases, so that each failure cuts short the same chain the success case
    // sends in full.
    auto point = [](usb_bed& u, const auto& d, request::write_callback cb) {
        return request::set_user_calibration_points(u.ctx, d, reply_wait, 2, 1, 1.0, 2.0, std::move(cb));
    };
    // Eight chunk requests at even indices 0 through 14, then the save. The fault cases below
    // expect prefixes of this list.
    const std::vector<std::string> point_chain = {"23 0000 0", "23 0000 2", "23 0000 4", "23 F03F 6",
                                                  "23 0000 8", "23 0000 10", "23 0000 12", "23 0040 14",
                                                  "23 0201 save"};
    // In each fault the third number picks which request with that code is hit, counted from zero.
    // A value of 3 is the fourth request, the chunk at index 6, so only four requests arrive. A
    // value of 8 is the ninth, the save, so the whole chain is received but the write still fails.
    const std::vector<chain_case> cases = {
        {"a point", point, {}, true, point_chain, "", ""},
        {"a coefficient",
         [](usb_bed& u, const auto& d, request::write_callback cb) {
             return request::set_user_calibration_coeffs(u.ctx, d, reply_wait, 2, 1, -2.0, std::move(cb));
         },
         {},
         true,
         {"23 0000 0", "23 0000 2", "23 0000 4", "23 00C0 6", "23 0281 save"},
         "",
         ""},
        {"a legacy point",
         [](usb_bed& u, const auto& d, request::write_callback cb) {
             return request::set_legacy_user_calibration(u.ctx, d, reply_wait, 0, 2, 1.0, 2.0, std::move(cb), true);
         },
         {},
         true,
         {"21 0000 0", "21 0000 2", "21 0000 4", "21 F03F 6", "21 0000 8", "21 0000 10", "21 0000 12", "21 0040 14",
          "21 0002 save"},
         "",
         ""},
        {"a bad reply at chunk 6",
         point,
         {{0x23, fault_kind::bad_check, 3, 1}},
         false,
         {point_chain.begin(), point_chain.begin() + 4},
         "warning",
         "unable to send coeff user calibration points for i(6)"},
        {"a stall at chunk 0",
         point,
         {{0x23, fault_kind::stall, 0, 1}},
         false,
         {point_chain.front()},
         "warning",
         "unable to send coeff user calibration points for i(0)"},
        {"a bad reply to the save",
         point,
         {{0x23, fault_kind::wrong_echo, 8, 1}},
         false,
         point_chain,
         "warning",
         "unable to save user coeff calibration points for channel(2) and point_index(1)"},
        {"a legacy save that times out",
         [](usb_bed& u, const auto& d, request::write_callback cb) {
             // This case differs from the legacy success case only in its 50 ms wait and its last
             // argument. Its failed save is expected at debug level, and the time-out is not
             // logged as a warning.
             return request::set_legacy_user_calibration(u.ctx, d, 50ms, 0, 2, 1.0, 2.0, std::move(cb), false);
         },
         {{0x21, fault_kind::timeout, 8, 1}},
         false,
         {"21 0000 0", "21 0000 2", "21 0000 4", "21 F03F 6", "21 0000 8", "21 0000 10", "21 0000 12", "21 0040 14",
          "21 0002 save"},
         "debug",
         "unable to save user calibration points for channel(0) and point_index(2)"},
    };
    // Each case gets a fresh bed, sensor and libusb, so faults and recorded requests never carry
    // over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        usb_bed u;
        auto model = make_sensor(0x289B, 0x0004, "123456");
        // Faults are installed before the plug, so they are in place for the first request of the
        // chain.
        for (const auto& f : c.faults) {
            model->add_fault(f);
        }
        u.bed.plug(model, {1});
        u.start_libusb();
        auto device = u.device_of(0x0004);
        morvex::testing::log_capture log;
        std::vector<bool> outcomes;
        // Every callback invocation is appended, so the check below can tell a missing call from a
        // repeated one.
        ASSERT_TRUE(c.write(u, device, [&](bool ok) { outcomes.push_back(ok); }));
        // A legacy write times out after its minimum of one second.
        ASSERT_TRUE(u.run_until([&] { return !outcomes.empty(); }));
        // One more event pass after the first outcome lets any stray second callback land in
        // outcomes before it is compared.
        static_cast<void>(u.ctx->process_events());
        EXPECT_EQ(outcomes, std::vector<bool>{c.ok}) << "called once";
        EXPECT_EQ(received(*model), c.requests);
        if (!c.level.empty()) {
            EXPECT_TRUE(logged(log, c.level, c.message));
        }
        if (c.name == "a legacy save that times out") {
            EXPECT_FALSE(logged(log, "warning", "Transfer timed out")) << "not logged for a probe";
        }
        // A successful chain must leave exactly one save recorded by the model.
        if (c.ok) {
            EXPECT_EQ(model->saves().size(), 1u);
        }
    }
}

// An out-of-range index is refused synchronously. The call returns false and logs, nothing reaches
// the sensor, and the callback is never run. Points are probed with index 3 and the coefficient
// writer with 7.
TEST(usb_calibration_writes, refuse_an_index_above_two_before_any_request) {
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");
    u.bed.plug(model, {1});
    u.start_libusb();
    auto device = u.device_of(0x0004);
    morvex::testing::log_capture log;
    bool called = false;
    auto cb = [&](bool) { called = true; };
    EXPECT_FALSE(request::set_legacy_user_calibration(u.ctx, device, 50ms, 0, 3, 1, 2, cb, true));
    EXPECT_TRUE(logged(log, "debug", "invalid point index(3) for set_legacy_user_calibration"));
    EXPECT_FALSE(request::set_user_calibration_points(u.ctx, device, 50ms, 0, 3, 1, 2, cb));
    EXPECT_TRUE(logged(log, "warning", "invalid point index(3) for set_user_calibration_points"));
    EXPECT_FALSE(request::set_user_calibration_coeffs(u.ctx, device, 50ms, 0, 7, 1, cb));
    EXPECT_TRUE(logged(log, "warning", "invalid coeff index(7) for set_user_calibration_coeffs"));
    // The empty request list shows the refusal happened before any transfer was submitted.
    EXPECT_TRUE(model->vendor_requests().empty());
    EXPECT_FALSE(called);
}

}  // namespace
