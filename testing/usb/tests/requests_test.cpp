// Every vendor request through the real libusb against an emulated sensor: the reply frames it
// accepts and refuses, time-outs, stalls, and the KZ command's two steps.

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "morvex/protocol/usb/requests.hpp"
#include "morvex/protocol/usb/transfer.hpp"
#include "morvex/testing/log_capture.hpp"
#include "usb_bed.hpp"

namespace {

using namespace usb_bed_test;
namespace request = pu::request;

// Prints "unset" when the first point's x is NaN; otherwise it prints the third point's y. With
// user_points_bytes this gives "2".
std::string points_text(const morvex::protocol::point_array& p) {
    return std::isnan(p[0].x) ? "unset" : fmt::format("{}", p[2].y);
}

using result = std::optional<std::string>;
// Sends one request whose callback writes its outcome as text.
using sender = std::function<bool(usb_bed&, const std::shared_ptr<pu::device_handle>&, result&)>;

// The name lets frame rows look the request up, and the code selects which vendor request a fault
// hits.
struct request_row {
    std::string name;
    std::uint8_t code;
    sender send;
};

// Built once, on first use. Each sender's callback formats the ok flag and the decoded values into
// the caller's result, so rows compare as one string.
const std::vector<request_row>& rows() {
    static const std::vector<request_row> table = {
        {"number_channels", 0x02,
         [](usb_bed& u, const auto& d, result& r) {
             return request::number_channels(u.ctx, d, reply_wait,
                                             [&r](bool ok, std::uint8_t n) { r = fmt::format("{} {}", ok, n); });
         }},
        {"chip_id", 0x01,
         [](usb_bed& u, const auto& d, result& r) {
             // Channel 1 is asked, so a failed reply still shows the channel echoed back ("false 1
             // 0").
             return request::chip_id(u.ctx, d, reply_wait, 1, [&r](bool ok, std::uint8_t ch, std::uint16_t chip) {
                 r = fmt::format("{} {} {}", ok, ch, chip);
             });
         }},
        {"raw", 0x10,
         [](usb_bed& u, const auto& d, result& r) {
             return request::raw(u.ctx, d, reply_wait, 0,
                                 [&r](bool ok, std::uint8_t ch, const std::vector<std::uint8_t>& b) {
                                     r = fmt::format("{} {} {}", ok, ch, b.size());
                                 });
         }},
        {"calibration", 0x11,
         [](usb_bed& u, const auto& d, result& r) {
             return request::calibration(u.ctx, d, reply_wait, 0,
                                         [&r](bool ok, std::uint8_t ch, const std::vector<std::uint8_t>& b) {
                                             r = fmt::format("{} {} {}", ok, ch, b.size());
                                         });
         }},
        {"user_calibration", 0x20,
         [](usb_bed& u, const auto& d, result& r) {
             return request::user_calibration(
                 u.ctx, d, reply_wait, 0,
                 [&r](bool ok, bool supported, std::uint8_t ch, const morvex::protocol::point_array& p) {
                     r = fmt::format("{} {} {} {}", ok, supported, ch, points_text(p));
                 });
         }},
        {"get_kvn140_asc", 0x32,
         [](usb_bed& u, const auto& d, result& r) {
             return request::get_kvn140_asc(u.ctx, d, reply_wait,
                                            [&r](bool ok, bool on) { r = fmt::format("{} {}", ok, on); });
         }},
        {"set_kvn140_asc", 0x31,
         [](usb_bed& u, const auto& d, result& r) {
             // Sets the value to true, so the echoed "true" in every row comes from the argument,
             // even when the reply fails.
             return request::set_kvn140_asc(u.ctx, d, reply_wait, true,
                                            [&r](bool ok, bool on) { r = fmt::format("{} {}", ok, on); });
         }},
        {"set_kvn140_frc", 0x30,
         [](usb_bed& u, const auto& d, result& r) {
             return request::set_kvn140_frc(u.ctx, d, reply_wait, 400,
                                            [&r](bool ok, std::int32_t v) { r = fmt::format("{} {}", ok, v); });
         }},
        {"set_kvn280_kz", 0xFE,
         [](usb_bed& u, const auto& d, result& r) {
             // On failure the callback still reports 400000, the value that was asked for.
             return request::set_kvn280_kz(u.ctx, d, reply_wait, 400000,
                                           [&r](bool ok, std::int32_t v) { r = fmt::format("{} {}", ok, v); });
         }},
    };
    return table;
}

struct frame_row {
    std::string request;
    std::optional<fault_kind> fault;  // none: a valid reply
    std::string expected;
};

std::vector<std::uint8_t> user_points_bytes() {
    // All 48 bytes are zero except the last, so the decoded y of the third point is the only
    // non-zero value that points_text can print.
    std::vector<std::uint8_t> bytes(48, 0);
    bytes[47] = 0x40;  // y2 = 2.0
    return bytes;
}

TEST(usb_requests, decode_every_reply_frame) {
    // V is a valid reply, S a short one, E a wrong echo, C a bad check and F a full-size reply.
    const auto V = std::optional<fault_kind>{};
    const auto S = std::optional<fault_kind>{fault_kind::short_reply};
    const auto E = std::optional<fault_kind>{fault_kind::wrong_echo};
    const auto C = std::optional<fault_kind>{fault_kind::bad_check};
    const auto F = std::optional<fault_kind>{fault_kind::full_reply};
    // Reads report zeroed values on failure, while setters echo their argument. A full-size reply
    // is accepted by most requests (raw and calibration then return 62 bytes), but it fails
    // get_kvn140_asc. Every fault on user_calibration reads as supported=false with ok still true.
    const std::vector<frame_row> table = {
        {"number_channels", V, "true 2"}, {"number_channels", S, "false 0"}, {"number_channels", E, "false 0"},
        {"number_channels", C, "false 0"}, {"number_channels", F, "true 2"},
        {"chip_id", V, "true 1 31"}, {"chip_id", S, "false 1 0"}, {"chip_id", E, "false 1 0"},
        {"chip_id", C, "false 1 0"}, {"chip_id", F, "true 1 31"},
        {"raw", V, "true 0 4"}, {"raw", S, "false 0 0"}, {"raw", E, "false 0 0"}, {"raw", C, "false 0 0"},
        {"raw", F, "true 0 62"},
        {"calibration", V, "true 0 3"}, {"calibration", S, "false 0 0"}, {"calibration", E, "false 0 0"},
        {"calibration", C, "false 0 0"}, {"calibration", F, "true 0 62"},
        {"user_calibration", V, "true true 0 2"}, {"user_calibration", S, "true false 0 unset"},
        {"user_calibration", E, "true false 0 unset"}, {"user_calibration", C, "true false 0 unset"},
        {"user_calibration", F, "true false 0 unset"},
        {"get_kvn140_asc", V, "true true"}, {"get_kvn140_asc", S, "false false"}, {"get_kvn140_asc", E, "false false"},
        {"get_kvn140_asc", C, "false false"}, {"get_kvn140_asc", F, "false false"},
        {"set_kvn140_asc", V, "true true"}, {"set_kvn140_asc", S, "false true"}, {"set_kvn140_asc", E, "false true"},
        {"set_kvn140_asc", C, "false true"}, {"set_kvn140_asc", F, "true true"},
        {"set_kvn140_frc", V, "true 400"}, {"set_kvn140_frc", S, "false 400"}, {"set_kvn140_frc", E, "false 400"},
        {"set_kvn140_frc", C, "false 400"}, {"set_kvn140_frc", F, "true 400"},
        {"set_kvn280_kz", V, "true 400000"}, {"set_kvn280_kz", S, "false 400000"}, {"set_kvn280_kz", E, "false 400000"},
        {"set_kvn280_kz", C, "false 400000"}, {"set_kvn280_kz", F, "true 400000"},
    };
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");
    // Three calibration bytes make the valid calibration row report size 3.
    model->set_calibration(0, {9, 9, 9});
    model->set_user_calibration(0, user_points_bytes());
    u.bed.plug(model, {1});
    u.start_libusb();
    auto device = u.device_of(0x0004);
    ASSERT_TRUE(device);
    for (const auto& row : table) {
        // The lookup dereferences find_if directly, so every request name in the table must exist
        // in rows().
        const auto& req = *std::find_if(rows().begin(), rows().end(), [&](const auto& r) { return r.name == row.request; });
        SCOPED_TRACE(row.request + (row.fault ? " with fault " + std::to_string(static_cast<int>(*row.fault)) : " valid"));
        // ASC is on only for the get row, so its valid read reports "true true" while every other
        // row starts with the sensor's ASC off.
        model->set_asc(row.request == "get_kvn140_asc");
        // One model serves every row, so the previous row's fault must be removed first.
        model->clear_faults();
        if (row.fault) {
            // Position 0 hits the first request with this code, the only one a row sends, or the
            // first of the two KZ steps.
            model->add_fault({req.code, *row.fault, 0, 1});
        }
        result r;
        ASSERT_TRUE(req.send(u, device, r));
        ASSERT_TRUE(u.run_until([&] { return r.has_value(); }));
        EXPECT_EQ(*r, row.expected);
        // Each submission gives its open back as a delayed close. Processing them per row keeps
        // the count from growing, which the final check relies on.
        device->process_delayed_close();
    }
    EXPECT_EQ(device->open_count(), 0u) << "every submission gave its open back";
    EXPECT_EQ(u.ctx->active_transfers(), 0u);
}

// KZ goes out in two steps: 0xFE with the guard value, then 0xFA carrying the value reduced from
// 400000 to 40000. The second step uses index 0 and length 64.
TEST(usb_requests, the_kz_value_goes_out_reduced_after_the_guard_request) {
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");
    u.bed.plug(model, {1});
    u.start_libusb();
    auto device = u.device_of(0x0004);
    result r;
    ASSERT_TRUE(request::set_kvn280_kz(u.ctx, device, reply_wait, 400000,
                                       [&r](bool ok, std::int32_t v) { r = fmt::format("{} {}", ok, v); }));
    ASSERT_TRUE(u.run_until([&] { return r.has_value(); }));
    const auto sent = model->vendor_requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].request, 0xFE);
    EXPECT_EQ(sent[0].value, request::kvn280_kz_guard_value);
    EXPECT_EQ(sent[1].request, 0xFA);
    EXPECT_EQ(sent[1].value, 40000);
    EXPECT_EQ(sent[1].index, 0);
    EXPECT_EQ(sent[1].length, 64);
}

// Both requests time out after 20 ms and fail with one warning each. Request 0xFE appears as 254
// in the log. Only two requests reach the sensor, because the KZ chain stops after its failed
// first step.
TEST(usb_requests, a_time_out_fails_with_one_warning_and_no_second_kz_step) {
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");
    model->add_fault({0x02, fault_kind::timeout});
    model->add_fault({0xFE, fault_kind::timeout});
    const int id = u.bed.plug(model, {1});
    u.start_libusb();
    auto device = u.device_of(0x0004);
    morvex::testing::log_capture log;
    result channels;
    result kz;
    ASSERT_TRUE(request::number_channels(u.ctx, device, 20ms,
                                         [&](bool ok, std::uint8_t n) { channels = fmt::format("{} {}", ok, n); }));
    ASSERT_TRUE(request::set_kvn280_kz(u.ctx, device, 20ms, 7, [&](bool ok, std::int32_t v) { kz = fmt::format("{} {}", ok, v); }));
    ASSERT_TRUE(u.run_until([&] { return channels && kz; }));
    EXPECT_EQ(*channels, "false 0");
    EXPECT_EQ(*kz, "false 7");
    // The warning names the bus and the bed-assigned address of the sensor that timed out.
    EXPECT_TRUE(logged(log, "warning", fmt::format("Transfer timed out for b_request(2) on bus(1) address({})", u.bed.address(id))));
    EXPECT_TRUE(logged(log, "warning", "Transfer timed out for b_request(254)"));
    EXPECT_EQ(model->vendor_requests().size(), 2u) << "no 0xFA after the failed first step";
}

// A stall of the user calibration read is a success that reports the feature as unsupported with
// unset points. It is logged at trace, not as a warning.
TEST(usb_requests, a_stalled_user_calibration_read_means_unsupported) {
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");  // no user calibration: the sensor stalls 0x20
    u.bed.plug(model, {1});
    u.start_libusb();
    auto device = u.device_of(0x0004);
    morvex::testing::log_capture log;
    result r;
    ASSERT_TRUE(request::user_calibration(
        u.ctx, device, reply_wait, 0,
        [&](bool ok, bool supported, std::uint8_t ch, const morvex::protocol::point_array& p) {
            r = fmt::format("{} {} {} {}", ok, supported, ch, points_text(p));
        }));
    ASSERT_TRUE(u.run_until([&] { return r.has_value(); }));
    EXPECT_EQ(*r, "true false 0 unset");
    EXPECT_TRUE(logged(log, "trace", "transfer stalled for get_user_calibration_points on bus(1)"));
    EXPECT_FALSE(logged(log, "warning", ""));
}

// A stall on raw (0x10, logged as 16) is a plain failure with a warning naming
// LIBUSB_TRANSFER_STALL, and the requested channel is still echoed.
TEST(usb_requests, a_stall_of_another_request_is_a_failure) {
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");
    model->add_fault({0x10, fault_kind::stall});
    u.bed.plug(model, {1});
    u.start_libusb();
    auto device = u.device_of(0x0004);
    morvex::testing::log_capture log;
    result r;
    ASSERT_TRUE(
        request::raw(u.ctx, device, reply_wait, 1, [&](bool ok, std::uint8_t ch, const std::vector<std::uint8_t>& b) {
            r = fmt::format("{} {} {}", ok, ch, b.size());
        }));
    ASSERT_TRUE(u.run_until([&] { return r.has_value(); }));
    EXPECT_EQ(*r, "false 1 0");
    EXPECT_TRUE(logged(log, "warning", "Transfer failed with error_name(LIBUSB_TRANSFER_STALL) for b_request(16) on bus(1)"));
}

// A handle with no device is used for both calls. The submission with an empty callback is refused
// with an info line, and the raw request is refused because the handle cannot open. Neither leaves
// a transfer active.
TEST(usb_requests, an_empty_callback_or_a_device_that_cannot_open_is_refused) {
    usb_bed u;
    u.start_libusb();
    morvex::testing::log_capture log;
    auto nowhere = std::make_shared<pu::device_handle>(nullptr);
    EXPECT_FALSE(pu::submit_control_transfer(u.ctx, nowhere, 50ms, 0xC0, 0x10, 0, 0, {}, true));
    EXPECT_TRUE(logged(log, "info", "callback is null: skipping..."));
    EXPECT_FALSE(request::raw(u.ctx, nowhere, 50ms, 0, [](bool, std::uint8_t, const std::vector<std::uint8_t>&) {}));
    EXPECT_TRUE(logged(log, "warning", "failed to open device handle for b_request(16): skipping..."));
    EXPECT_EQ(u.ctx->active_transfers(), 0u);
}

// The handle is open when the sensor is unplugged, so the submission fails with
// LIBUSB_ERROR_NO_DEVICE. No transfer stays counted, and the submitter's own open is queued as one
// pending close. The callback is never run, even after an event pass.
TEST(usb_requests, a_refused_submission_leaves_the_counts_balanced) {
    usb_bed u;
    auto model = make_sensor(0x289B, 0x0004, "123456");
    const int id = u.bed.plug(model, {1});
    u.start_libusb();
    auto device = u.device_of(0x0004);
    ASSERT_TRUE(device->open());
    u.bed.unplug(id);
    morvex::testing::log_capture log;
    bool called = false;
    EXPECT_FALSE(request::raw(u.ctx, device, 50ms, 0, [&](bool, std::uint8_t, const std::vector<std::uint8_t>&) { called = true; }));
    EXPECT_TRUE(logged(log, "warning", "failed to submit control transfer with error_name(LIBUSB_ERROR_NO_DEVICE)"));
    EXPECT_EQ(u.ctx->active_transfers(), 0u);
    EXPECT_EQ(u.ctx->in_flight_transfers(), 0u);
    EXPECT_EQ(device->pending_closes(), 1u) << "the submitter's open is given back";
    static_cast<void>(u.ctx->process_events());
    EXPECT_FALSE(called);
    // The queued close releases the submitter's open, and the explicit close releases the test's
    // own open, leaving zero.
    device->process_delayed_close();
    device->close();
    EXPECT_EQ(device->open_count(), 0u);
}

}  // namespace
