/*
 * Checks the harness lifecycle. load accepts only a record marked loaded and keeps the first such
 * record. run refuses without a record, serves until the loop stops, and then stays marked
 * running. An invalid setting makes run return false before the loop does any work. Each test
 * reads the log through log_capture to see which branch was taken.
 */
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "config/config.hpp"
#include "harness/harness.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using morvex::server::device::config;
using morvex::server::device::harness;

config loaded_config() {
    config record;
    record.skip_load();
    return record;
}

// Runs the harness on a loop that stops itself as soon as it runs.
bool run_briefly(harness& h) {
    // The posted handler drops the work guard and stops the loop, so run returns once the loop
    // reaches its first handler instead of blocking.
    asio::io_context loop;
    auto guard = asio::make_work_guard(loop);
    asio::post(loop, [&] {
        guard.reset();
        loop.stop();
    });
    return h.run("morvex-device-service", loop);
}

TEST(harness, refuses_a_record_that_is_not_loaded) {
    morvex::testing::log_capture capture;
    harness h;
    // A default record has is_loaded false, so load refuses it and logs the record's to_string
    // text.
    EXPECT_FALSE(h.load(config{}));
    EXPECT_FALSE(h.is_loaded());
    EXPECT_TRUE(capture.contains("unloaded config(is_loaded(false), http_port(11395)"));
    EXPECT_TRUE(capture.contains("logs_enable_trace(false)) provided: skipping..."));
}

TEST(harness, keeps_the_first_loaded_record) {
    morvex::testing::log_capture capture;
    harness h;
    EXPECT_TRUE(h.load(loaded_config()));
    // The second load returns true although it is ignored.
    EXPECT_TRUE(h.load(config{}));
    EXPECT_TRUE(capture.contains("config is already loaded: skipping..."));
    EXPECT_TRUE(h.is_loaded());
}

TEST(harness, refuses_to_run_without_a_record) {
    morvex::testing::log_capture capture;
    harness h;
    EXPECT_FALSE(run_briefly(h));
    EXPECT_TRUE(capture.contains("config not already loaded: skipping..."));
    EXPECT_FALSE(h.is_running());
}

TEST(harness, a_run_serves_until_the_loop_stops_and_stays_running) {
    morvex::testing::log_capture capture;
    harness h;
    ASSERT_TRUE(h.load(loaded_config()));
    EXPECT_TRUE(run_briefly(h));
    EXPECT_TRUE(capture.contains("harness run finished"));
    EXPECT_TRUE(h.is_running());
    // A second run on the same harness is refused, since is_running stays true after the first
    // run.
    EXPECT_FALSE(run_briefly(h));
    EXPECT_TRUE(capture.contains("harness is already running: skipping..."));
}

TEST(harness, an_invalid_setting_ends_the_run_before_the_loop) {
    morvex::testing::log_capture capture;
    config record;
    // 50ms is under the 100ms minimum checked on run, so on_run fails.
    record.usb_detection_interval = std::chrono::milliseconds(50);
    record.skip_load();
    harness h;
    ASSERT_TRUE(h.load(record));
    asio::io_context loop;
    bool loop_ran = false;
    // The flag stays false only if the loop never processed this handler.
    asio::post(loop, [&] { loop_ran = true; });
    EXPECT_FALSE(h.run("morvex-device-service", loop));
    EXPECT_FALSE(loop_ran);
    EXPECT_FALSE(h.is_running());
    const auto lines = capture.lines();
    ASSERT_GE(lines.size(), 2U);
    // Order matters: the setting message must be the second-to-last line and the on_run failure
    // the last.
    EXPECT_NE(lines[lines.size() - 2].find("usb detection interval(50ms) is too small minimum is 100ms: skipping..."),
              std::string::npos);
    EXPECT_NE(lines.back().find("on_run failed"), std::string::npos);
}

}  // namespace
