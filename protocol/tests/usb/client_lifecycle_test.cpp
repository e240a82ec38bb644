// Starting and stopping the protocol client: the stop through the start token, failed replies
// and refused submissions that stop it at the end of the pass, the legacy write's logging, and
// the registration of its callbacks.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_bed.hpp"
#include "log_expect.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace usb_test;
using morvex::testing::logged;

TEST(client_lifecycle, refuses_what_its_state_does_not_allow) {
    morvex::testing::log_capture log;
    // Not started, so init and start can be tried in each state. Each refusal returns false and
    // logs a warning naming the serial.
    client_bed bed(3, false);
    EXPECT_FALSE(bed.c->init(nullptr));
    EXPECT_TRUE(logged(log, "warning", "unable to init client with serial_number(123456): handle is nullptr"));
    EXPECT_FALSE(bed.c->start());
    EXPECT_TRUE(logged(log, "warning", "client with serial_number(123456) is not initialized"));
    EXPECT_TRUE(bed.c->init_transport(bed.transport));
    EXPECT_FALSE(bed.c->init_transport(bed.transport));
    EXPECT_TRUE(logged(log, "warning", "client with serial_number(123456) is already initialized: skipping..."));
    EXPECT_TRUE(bed.c->start());
    EXPECT_FALSE(bed.c->start());
    EXPECT_TRUE(logged(log, "warning", "client with serial_number(123456) is already started: skipping..."));
}

TEST(client_lifecycle, start_calls_ready_before_it_logs) {
    morvex::testing::log_capture log;
    client_bed bed(3, false);
    // Records "ready first" only if "started" has not yet been logged, which shows that start
    // fires the ready callback before it logs.
    bed.c->set_ready_callback([&] { bed.events.push_back(log.contains("started") ? "late" : "ready first"); });
    bed.c->init_transport(bed.transport);
    EXPECT_TRUE(bed.c->start());
    EXPECT_EQ(bed.events, (std::vector<std::string>{"ready first"}));
    EXPECT_TRUE(logged(log, "info", "client with serial_number(123456) started"));
}

// stopped_after_act states whether the client is already stopped right after act, before any pass.
// events_after_pass is the full event list after one pass.
struct stop_case {
    std::string name;
    std::function<void(client_bed&)> act;
    bool stopped_after_act;
    std::vector<std::string> events_after_pass;
};

TEST(client_stop, takes_effect_once_no_request_from_before_it_is_left) {
    const std::vector<stop_case> cases = {
        {"outside the window with nothing in flight: at once", [](client_bed& b) { b.c->stop(); }, true,
         {"ready", "unavailable"}},
        {"outside the window with a read in flight: after the pass that completes it",
         [](client_bed& b) {
             // The raw read stays in flight through this pass. The responder is then switched to
             // answer, so the next pass completes the read, and only then may the stop take
             // effect.
             b.transport->set_responder(hold("raw"));
             b.c->send_channel_raw_command(0, 0ms);
             b.pass();
             b.transport->set_responder({[](const fake_call&) { return std::optional<fake_reply>(fake_reply{}); }});
             b.c->stop();
         },
         false, {"ready", "raw 0 0", "unavailable"}},
        {"from a result callback: at the end of the pass",
         [](client_bed& b) {
             // stop called inside a result callback does not stop at once: is_started still
             // reports true, and "unavailable" follows at the end of the pass.
             b.c->set_channel_raw_received_callback([&b](unsigned char ch, const std::vector<unsigned char>&) {
                 b.events.push_back(fmt::format("raw {}", ch));
                 b.c->stop();
                 b.events.push_back(b.c->is_started() ? "still started" : "stopped early");
             });
             b.c->send_channel_raw_command(0, 0ms);
         },
         false, {"ready", "raw 0", "still started", "unavailable"}},
        {"twice: one stop", [](client_bed& b) { b.c->stop(); b.c->stop(); }, true, {"ready", "unavailable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bed for each case, so no state carries over between cases.
        client_bed bed;
        c.act(bed);
        EXPECT_EQ(!bed.c->is_started(), c.stopped_after_act);
        bed.pass();
        EXPECT_FALSE(bed.c->is_started());
        EXPECT_EQ(bed.events, c.events_after_pass);
    }
}

TEST(client_stop, logs_its_reset_and_stop) {
    client_bed bed;
    // Captured after the bed has started, so only the stop's lines are checked.
    morvex::testing::log_capture log;
    bed.c->stop();
    EXPECT_TRUE(logged(log, "debug", "resetting client(123456)"));
    EXPECT_TRUE(logged(log, "info", "client with serial_number(123456) stopped"));
}

TEST(client_stop, a_client_started_again_begins_empty) {
    client_bed bed;
    // With this transport setting, one pass leaves retry_count at 1. The channel 1 read with its
    // one-hour duration stays pending.
    bed.transport->fail_opens(2);
    bed.c->send_channel_raw_command(0, 0ms);
    bed.c->send_channel_raw_command(1, 1h);
    bed.pass();
    EXPECT_EQ(bed.c->retry_count(), 1u);
    bed.c->stop();
    // After a stop the client must be initialised again before start. The restarted client has no
    // pending commands and a retry count of 0.
    EXPECT_FALSE(bed.c->is_initialized());
    ASSERT_TRUE(bed.c->init_transport(bed.transport));
    ASSERT_TRUE(bed.c->start());
    EXPECT_EQ(bed.c->pending_commands(), 0u);
    EXPECT_EQ(bed.c->retry_count(), 0u);
}

TEST(client_stop, a_request_submitted_after_the_token_went_does_not_hold_the_stop) {
    client_bed bed;
    bed.transport->set_responder(hold("raw"));
    bed.c->send_channel_raw_command(0, 0ms);
    bed.pass();
    bed.c->stop();  // the read in flight holds the token
    bed.c->send_channel_raw_command(1, 0ms);
    // The held channel 0 read is now answered, while the channel 1 read, submitted after stop, is
    // held.
    bed.transport->set_responder([](const fake_call& call) -> std::optional<fake_reply> {
        if (call.channel == 1) {
            return std::nullopt;
        }
        return fake_reply{};
    });
    bed.pass();
    // Only requests from before the stop delay it. The later read is left in flight at the
    // transport.
    EXPECT_FALSE(bed.c->is_started()) << "channel 1 is still in flight, yet the stop took effect";
    EXPECT_EQ(bed.transport->in_flight(), 1u);
}

struct failure_case {
    std::string name;
    std::function<void(client&)> ask;
    std::string message;
};

// The raw read on channel 5 always succeeds, so even the "raw" case fails only channel 2. The
// failure gives a warning and no callback, and the client stops after the pass. The events are
// therefore ready, raw 5 with 0 bytes, and unavailable.
TEST(client_replies, a_failed_reply_warns_and_stops_the_client_after_the_pass) {
    const std::vector<failure_case> cases = {
        {"number_channels", [](client& c) { c.send_number_channels_command(0ms); },
         "unable to get number of channels for client with serial_number(123456)"},
        {"chip_id", [](client& c) { c.send_channel_chip_id_command(2, 0ms); },
         "unable to get chip_id for channel(2) for client with serial_number(123456)"},
        {"calibration", [](client& c) { c.send_channel_calibration_command(2, 0ms); },
         "unable to get calibration for channel(2) for client with serial_number(123456)"},
        {"user_calibration", [](client& c) { c.send_channel_user_calibration_command(2, 0ms); },
         "unable to get user calibration for channel(2) for client with serial_number(123456)"},
        {"raw", [](client& c) { c.send_channel_raw_command(2, 0ms); },
         "unable to get raw for channel(2) for client with serial_number(123456)"},
        {"set_user_calibration_points", [](client& c) { c.send_set_user_calibration_points_command(2, 1, 1, 2, 0ms); },
         "unable to set user calibration points for channel(2) for client with serial_number(123456)"},
        {"set_user_calibration_coeffs", [](client& c) { c.send_set_user_calibration_coeffs_command(2, 1, 1, 0ms); },
         "unable to set user calibration coeffs for channel(2) for client with serial_number(123456)"},
        {"get_kvn140_asc", [](client& c) { c.send_get_kvn140_asc_command(0ms); },
         "unable to get kvn140 asc for client with serial_number(123456)"},
        {"set_kvn140_asc", [](client& c) { c.send_set_kvn140_asc_command(true, 0ms); },
         "unable to set kvn140 asc for client with serial_number(123456)"},
        {"set_kvn140_frc", [](client& c) { c.send_set_kvn140_frc_command(400, 0ms); },
         "unable to set kvn140 frc for client with serial_number(123456)"},
        {"set_kvn280_kz", [](client& c) { c.send_set_kvn280_kz_command(400, 0ms); },
         "unable to set kvn280 kz for client with serial_number(123456)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client_bed bed;
        bed.transport->set_responder([name = c.name](const fake_call& call) {
            fake_reply r;
            r.ok = !(call.name == name && call.channel != 5);
            return std::optional<fake_reply>(r);
        });
        // A read of another channel in the same pass still delivers its result.
        bed.c->send_channel_raw_command(5, 0ms);
        c.ask(*bed.c);
        // Captured after the requests are submitted, so it holds only what the pass logs.
        morvex::testing::log_capture log;
        bed.pass();
        EXPECT_TRUE(logged(log, "warning", c.message));
        EXPECT_FALSE(bed.c->is_started());
        ASSERT_FALSE(bed.events.empty());
        EXPECT_EQ(bed.events.back(), "unavailable");
        EXPECT_NE(std::find(bed.events.begin(), bed.events.end(), "raw 5 0"), bed.events.end());
        EXPECT_EQ(bed.events.size(), 3u) << "ready, raw 5 and unavailable: no callback for the failure";
    }
}

TEST(client_replies, a_user_calibration_the_sensor_does_not_support_is_no_failure) {
    client_bed bed;
    bed.transport->set_responder([](const fake_call&) {
        fake_reply r;
        // A reply marked unsupported reaches the callback with false. It is no failure: there is
        // no warning and the client keeps running.
        r.supported = false;
        return std::optional<fake_reply>(r);
    });
    morvex::testing::log_capture log;
    bed.c->send_channel_user_calibration_command(0, 0ms);
    bed.pass();
    EXPECT_EQ(bed.events, (std::vector<std::string>{"ready", "user calibration 0 false"}));
    EXPECT_TRUE(bed.c->is_started());
    EXPECT_FALSE(log.contains("unable"));
}

TEST(client_replies, a_refused_submission_stops_the_client_and_drops_the_command) {
    client_bed bed;
    // These arguments are refused at submission, so nothing reaches the transport and the client
    // stops during the pass.
    bed.c->send_set_user_calibration_points_command(0, 3, 1.0, 2.0, 0ms);
    bed.pass();
    EXPECT_TRUE(bed.calls().empty());
    EXPECT_FALSE(bed.c->is_started());
    EXPECT_EQ(bed.events.back(), "unavailable");
}

TEST(client_replies, callbacks_pass_on_what_was_asked_and_received) {
    client_bed bed;
    bed.transport->set_responder([](const fake_call& call) {
        fake_reply r;
        // Number of channels reads 4 and every other byte reply reads 30. flag and the three bytes
        // are shared by every reply.
        r.byte = call.name == "number_channels" ? 4 : 30;
        r.flag = true;
        r.bytes = {1, 2, 3};
        return std::optional<fake_reply>(r);
    });
    bed.c->send_number_channels_command(0ms);
    bed.c->send_channel_chip_id_command(1, 0ms);
    bed.c->send_channel_calibration_command(1, 0ms);
    bed.c->send_set_user_calibration_points_command(1, 2, 1.0, 2.0, 0ms);
    bed.c->send_set_user_calibration_coeffs_command(1, 2, 1.0, 0ms);
    bed.c->send_get_kvn140_asc_command(0ms);
    bed.c->send_set_kvn140_asc_command(false, 0ms);
    bed.c->send_set_kvn140_frc_command(400, 0ms);
    bed.c->send_set_kvn280_kz_command(400000, 0ms);
    bed.pass();
    // The kvn140 set result is recorded before the get result, although the get was submitted
    // first. Values such as 400000 pass through unchanged.
    EXPECT_EQ(bed.events, (std::vector<std::string>{"ready", "channels 4", "chip 1 30", "calibration 1 3",
                                                    "points sent true 1 2", "coeffs sent 1 2", "asc set false",
                                                    "asc true", "frc 400", "kz 400000"}));
}

TEST(client_legacy_write, first_write_probes_without_logging_and_never_stops) {
    client_bed bed;
    // Only the channel 1 legacy write fails. Each write still reports false through its callback.
    bed.transport->set_responder(fail("set_legacy_user_calibration", 1));
    morvex::testing::log_capture log;
    bed.c->send_set_legacy_user_calibration_command(1, 2, 1.0, 2.0, 0ms);
    bed.pass();
    bed.c->send_set_legacy_user_calibration_command(1, 0, 1.0, 2.0, 0ms);
    bed.pass();
    ASSERT_EQ(bed.transport->calls().size(), 2u);
    // The first legacy write after start does not ask the transport to log failures, and later
    // ones do. No warning is logged, and the client keeps running in both cases.
    EXPECT_FALSE(bed.transport->calls()[0].log_failures);
    EXPECT_TRUE(bed.transport->calls()[1].log_failures);
    EXPECT_EQ(bed.events, (std::vector<std::string>{"ready", "legacy sent false 1 2", "legacy sent false 1 0"}));
    EXPECT_TRUE(bed.c->is_started());
    EXPECT_FALSE(logged(log, "warning", "unable"));

    // After a stop and start the next legacy write probes again.
    bed.c->stop();
    bed.c->init_transport(bed.transport);
    bed.c->start();
    bed.c->send_set_legacy_user_calibration_command(1, 0, 1.0, 2.0, 0ms);
    bed.pass();
    ASSERT_EQ(bed.transport->calls().size(), 3u);
    // The restart resets the probe, so the third write again does not log failures.
    EXPECT_FALSE(bed.transport->calls()[2].log_failures);
}

TEST(client_callbacks, an_empty_callable_warns_and_keeps_the_stored_one) {
    client_bed bed;
    morvex::testing::log_capture log;
    // An empty callable is refused with a warning. The recorder set by the bed stays in place, so
    // "raw 0 0" is still recorded.
    bed.c->set_channel_raw_received_callback({});
    EXPECT_TRUE(logged(log, "warning", "unable to set channel raw sent callback: callback is nullptr"));
    bed.c->set_kvn280_set_kz_sent_callback({});
    EXPECT_TRUE(logged(log, "warning", "unable to set kvn280 kz sent callback: callback is nullptr"));
    bed.c->send_channel_raw_command(0, 0ms);
    bed.pass();
    EXPECT_EQ(bed.events, (std::vector<std::string>{"ready", "raw 0 0"}));
}

TEST(client_callbacks, the_last_one_set_is_called_and_an_unset_one_is_skipped) {
    // Both beds are built unstarted. other gets its own callbacks, and bed only lends its context
    // and transport to bare.
    client_bed bed(3, false);
    client_bed other(3, false);
    int first = 0;
    int second = 0;
    other.c->set_channel_raw_received_callback([&](unsigned char, const std::vector<unsigned char>&) { ++first; });
    // The second set replaces the first, so only second counts the reply.
    other.c->set_channel_raw_received_callback([&](unsigned char, const std::vector<unsigned char>&) { ++second; });
    other.c->init_transport(other.transport);
    other.c->start();
    other.c->send_channel_raw_command(0, 0ms);
    other.pass();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // A client with no callbacks at all handles its replies as usual.
    auto bare = bed.bus.ctx()->create<client>([](std::shared_ptr<morvex::protocol::usb::context> ctx) {
        return std::make_shared<client>(std::move(ctx), 50ms, "654321", 3);
    });
    bare->init_transport(bed.transport);
    EXPECT_TRUE(bare->start());
    bare->send_number_channels_command(0ms);
    bed.pass();
    EXPECT_TRUE(bare->is_started());
    // Stopped here because bed's destructor stops only bed.c.
    bare->stop();
}

}  // namespace
