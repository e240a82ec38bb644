// When the protocol client submits what it is asked for: the event window, due order, and the
// retries of failed device opens.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_bed.hpp"
#include "log_expect.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace usb_test;

// One row of the window table: arrange queues requests on a fresh bed, and the two lists are the
// transport calls expected before any pass and after exactly one pass.
struct window_case {
    std::string name;
    std::function<void(client_bed&)> arrange;
    std::vector<std::string> before_pass;  // submitted before any pass
    std::vector<std::string> after_pass;   // submitted after one pass
};

// Every row expects nothing sent before the first pass, so a request made outside a pass is only
// queued; the rows differ only in what one pass then sends.
TEST(client_event_window, decides_when_a_command_goes_out) {
    const std::vector<window_case> cases = {
        {"asked outside the window: waits for the pre hook",
         [](client_bed& b) { b.c->send_channel_raw_command(0, 0ms); }, {}, {"raw(0)"}},
        {"asked from a reply inside the window: goes out in the same pass",
         [](client_bed& b) {
             // The callback fires while the pass is running, so the raw request it makes for
             // channel 1 lands inside the event window and is expected in the same pass as raw(0).
             b.c->set_channel_raw_received_callback([&b](unsigned char ch, const std::vector<unsigned char>&) {
                 if (ch == 0) {
                     b.c->send_channel_raw_command(1, 0ms);
                 }
             });
             b.c->send_channel_raw_command(0, 0ms);
         },
         {}, {"raw(0)", "raw(1)"}},
        {"a slot asked inside the window with no delay runs at once",
         [](client_bed& b) {
             // A reply callback asks for the frc slot with no delay; being due at once and inside
             // the window, it is sent after raw(0) in the same pass.
             b.c->set_channel_raw_received_callback(
                 [&b](unsigned char, const std::vector<unsigned char>&) { b.c->send_set_kvn140_frc_command(400, 0ms); });
             b.c->send_channel_raw_command(0, 0ms);
         },
         {}, {"raw(0)", "set_kvn140_frc"}},
        {"a slot asked inside the window with a delay waits for a later pass",
         [](client_bed& b) {
             // Same as the row above but with a 1 ms delay, so the frc command is not due while
             // the window is open and only raw(0) goes out.
             b.c->set_channel_raw_received_callback(
                 [&b](unsigned char, const std::vector<unsigned char>&) { b.c->send_set_kvn140_frc_command(400, 1ms); });
             b.c->send_channel_raw_command(0, 0ms);
         },
         {}, {"raw(0)"}},
        {"a command not yet due stays queued",
         [](client_bed& b) { b.c->send_channel_raw_command(5, 1h); }, {}, {}},
        {"asking the same slot twice keeps one command",
         [](client_bed& b) {
             // Two requests for the same slot collapse to one entry; the pass is expected to send
             // number_channels once, not twice.
             b.c->send_number_channels_command(500ms);
             b.c->send_number_channels_command(0ms);
         },
         {}, {"number_channels"}},
        {"commands of a client that is not started are ignored",
         [](client_bed& b) {
             // Once stopped, requests of both kinds are dropped, so even a pass sends nothing.
             b.c->stop();
             b.c->send_channel_raw_command(0, 0ms);
             b.c->send_number_channels_command(0ms);
         },
         {}, {}},
    };
    // Each row gets its own bed so queued commands and callbacks of one row cannot leak into the
    // next; SCOPED_TRACE names the row in any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client_bed bed;
        c.arrange(bed);
        EXPECT_EQ(bed.calls(), c.before_pass);
        bed.pass();
        EXPECT_EQ(bed.calls(), c.after_pass);
    }
}

// The channel count reply is held until 11 ms after asking and raw(2) falls due at 10 ms, so
// raw(2) comes due while the count is still in flight; the test expects raw(2) sent, and the
// raw(3) asked by the count's callback left for the next pass.
TEST(client_event_window, an_older_due_entry_goes_first_and_the_new_one_waits) {
    // A budget well beyond the 11 ms the reply is held back, so that a slow machine still sees it
    // within the pass; the pass ends early once nothing is in flight.
    client_bed bed(3, true, 500ms);
    const auto asked = client::clock::now();
    bed.c->send_channel_raw_command(2, 10ms);
    // The channel count is answered once the raw entry has fallen due during the pass.
    bed.transport->set_responder([asked](const fake_call& call) -> std::optional<fake_reply> {
        // Returning nullopt keeps this reply back; from 11 ms after asking, the call gets an empty
        // reply, one millisecond after raw(2) became due.
        if (call.name == "number_channels" && client::clock::now() < asked + 11ms) {
            return std::nullopt;
        }
        return fake_reply{};
    });
    // This callback runs inside the window, unlike the earlier window rows its raw(3) still has to
    // wait, as pending_commands shows after the pass.
    bed.c->set_number_channel_recevied_callback([&bed](unsigned char) { bed.c->send_channel_raw_command(3, 0ms); });
    bed.c->send_number_channels_command(0ms);
    bed.pass();
    EXPECT_EQ(bed.calls(), (std::vector<std::string>{"number_channels", "raw(2)"}));
    EXPECT_EQ(bed.c->pending_commands(), 1u) << "channel 3 waits";
    bed.pass();
    EXPECT_EQ(bed.calls(), (std::vector<std::string>{"number_channels", "raw(2)", "raw(3)"}));
}

// All fourteen requests are due at once; the pass sends them in its fixed step order, and within
// one step in the order asked, as chip_id(1) before chip_id(0) shows.
TEST(client_due_order, follows_the_fixed_order_of_steps_in_one_pass) {
    client_bed bed;
    // Asked for in the reverse order of the steps.
    bed.c->send_set_kvn280_kz_command(1, 0ms);
    bed.c->send_set_kvn140_frc_command(2, 0ms);
    bed.c->send_get_kvn140_asc_command(0ms);
    bed.c->send_set_kvn140_asc_command(true, 0ms);
    bed.c->send_channel_raw_command(0, 0ms);
    bed.c->send_channel_raw_command(1, 0ms);
    bed.c->send_set_user_calibration_coeffs_command(0, 1, 2.0, 0ms);
    bed.c->send_set_user_calibration_points_command(0, 1, 1.0, 2.0, 0ms);
    bed.c->send_set_legacy_user_calibration_command(0, 1, 1.0, 2.0, 0ms);
    bed.c->send_channel_user_calibration_command(0, 0ms);
    bed.c->send_channel_calibration_command(0, 0ms);
    bed.c->send_channel_chip_id_command(1, 0ms);
    bed.c->send_channel_chip_id_command(0, 0ms);
    bed.c->send_number_channels_command(0ms);
    bed.pass();
    EXPECT_EQ(bed.calls(),
              (std::vector<std::string>{"number_channels", "chip_id(1)", "chip_id(0)", "calibration(0)",
                                        "user_calibration(0)", "set_legacy_user_calibration(0)",
                                        "set_user_calibration_points(0)", "set_user_calibration_coeffs(0)", "raw(0)",
                                        "raw(1)", "set_kvn140_asc", "get_kvn140_asc", "set_kvn140_frc",
                                        "set_kvn280_kz"}));
    // Every step ran, so nothing is left queued.
    EXPECT_EQ(bed.c->pending_commands(), 0u);
}

// raw(7) is asked first but is due in an hour; raw(1) and raw(2) overtake it and raw(7) remains
// the one pending entry.
TEST(client_due_order, queues_order_by_due_time_not_by_request) {
    client_bed bed;
    bed.c->send_channel_raw_command(7, 1h);
    bed.c->send_channel_raw_command(1, 0ms);
    bed.c->send_channel_raw_command(2, 0ms);
    bed.pass();
    EXPECT_EQ(bed.calls(), (std::vector<std::string>{"raw(1)", "raw(2)"}));
    EXPECT_EQ(bed.c->pending_commands(), 1u);
}

// The reply carries channel + 1 zero bytes, so channel 0 gets 1 byte and channel 2 gets 3; the
// events expect each count with its own channel, so the two reads in flight together are not
// crossed.
TEST(client_due_order, two_reads_in_flight_deliver_their_own_channels) {
    client_bed bed;
    bed.transport->set_responder([](const fake_call& call) {
        fake_reply r;
        r.bytes.assign(call.channel + 1u, 0);
        return std::optional<fake_reply>(r);
    });
    bed.c->send_channel_raw_command(0, 0ms);
    bed.c->send_channel_raw_command(2, 0ms);
    bed.pass();
    EXPECT_EQ(bed.events, (std::vector<std::string>{"ready", "raw 0 1", "raw 2 3"}));
}

// One retry row: the bed's retry limit, how many opens the transport fails, how many passes run,
// the retry log lines expected, and the client state expected afterwards.
struct retry_case {
    std::string name;
    std::uint32_t max_retry;
    unsigned failing_opens;
    int passes;
    std::vector<std::string> lines;  // level and message, in order
    bool stopped;
    std::uint32_t retry_count;
};

// Each pass tries one open; a failure logs retry(n/limit) at trace level, while the failure that
// reaches the limit logs a warning instead, stops the client and leaves the count at 0. With only
// 2 failing opens the third pass opens and the count returns to 0.
TEST(client_retries, count_consecutive_failed_opens_only) {
    const std::vector<retry_case> cases = {
        {"below the limit", 3, 100, 2,
         {"[trace] retry(1/3) for client(123456)", "[trace] retry(2/3) for client(123456)"}, false, 2},
        {"at the limit the client stops after the pass", 3, 100, 3,
         {"[trace] retry(1/3) for client(123456)", "[trace] retry(2/3) for client(123456)",
          "[warning] max number of retries(3) has been reached for client(123456)"},
         true, 0},
        {"a limit of 0 stops at the first failure", 0, 100, 1,
         {"[warning] max number of retries(0) has been reached for client(123456)"}, true, 0},
        {"an open that succeeds clears the count", 3, 2, 3,
         {"[trace] retry(1/3) for client(123456)", "[trace] retry(2/3) for client(123456)"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client_bed bed(c.max_retry);
        bed.transport->fail_opens(c.failing_opens);
        bed.c->send_channel_chip_id_command(0, 0ms);
        bed.c->send_channel_raw_command(0, 0ms);
        // The capture starts after the requests are queued, so only lines logged during the passes
        // are kept.
        morvex::testing::log_capture log;
        for (int i = 0; i < c.passes; ++i) {
            bed.pass();
        }
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            if (line.find("retr") != std::string::npos) {
                // Keeps the level tag before the first space and the message after "[MSG] " (6
                // characters), dropping whatever lies between them.
                lines.push_back(line.substr(0, line.find(' ')) + " " + line.substr(line.find("[MSG] ") + 6));
            }
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(!bed.c->is_started(), c.stopped);
        EXPECT_EQ(bed.c->retry_count(), c.retry_count);
        // A stop empties every queue and reports the device as unavailable.
        if (c.stopped) {
            EXPECT_EQ(bed.c->pending_commands(), 0u) << "the stop empties the queues";
            EXPECT_EQ(bed.events.back(), "unavailable");
        }
    }
}

// A failed open sends nothing and keeps both commands queued; the next pass, with the open
// working, sends them in step order.
TEST(client_retries, a_failed_open_ends_the_pass_and_keeps_the_command) {
    client_bed bed;
    bed.transport->fail_opens(1);
    bed.c->send_channel_chip_id_command(0, 0ms);
    bed.c->send_channel_raw_command(0, 0ms);
    bed.pass();
    EXPECT_TRUE(bed.calls().empty());
    EXPECT_EQ(bed.c->pending_commands(), 2u);
    bed.pass();
    EXPECT_EQ(bed.calls(), (std::vector<std::string>{"chip_id(0)", "raw(0)"}));
}

// A failed reply to raw(0) stops the client instead of retrying: the second pass sends nothing
// more, and the retry count, which counts only opens, stays 0.
TEST(client_retries, a_failed_reply_is_not_retried) {
    client_bed bed;
    bed.transport->set_responder(fail("raw", 0));
    bed.c->send_channel_raw_command(0, 0ms);
    bed.pass();
    bed.pass();
    EXPECT_EQ(bed.calls(), (std::vector<std::string>{"raw(0)"}));
    EXPECT_EQ(bed.c->retry_count(), 0u);
    EXPECT_FALSE(bed.c->is_started());
}

// Records the transport's open count from inside the reply callback to show the device is open
// during the pass, then checks every open is closed with no close left pending after it.
TEST(client_device, is_open_across_a_pass_and_closed_after_it) {
    client_bed bed;
    std::uint64_t open_inside = 0;
    bed.c->set_channel_raw_received_callback(
        [&](unsigned char, const std::vector<unsigned char>&) { open_inside = bed.transport->open_count(); });
    bed.c->send_channel_raw_command(0, 0ms);
    bed.pass();
    EXPECT_GT(open_inside, 0u);
    EXPECT_EQ(bed.transport->open_count(), 0u);
    EXPECT_EQ(bed.transport->pending_closes(), 0u);
}

}  // namespace
