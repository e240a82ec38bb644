/*
 * Checks how the device service reports a termination signal: the text that names a caught signal,
 * and the order in which on_termination_signal logs, calls its stop callback and reports that it
 * is done.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "morvex/testing/log_capture.hpp"
#include "service/signal_handler.hpp"

namespace {

using namespace morvex::server::device;

// SIGHUP and 0 have no name of their own in the expected text, so the message falls back to the
// number, as "signal 1" for SIGHUP shows.
TEST(signal_handler, names_the_signal_it_caught) {
    const struct {
        int number;
        const char* message;
    } cases[] = {
        {SIGSEGV, "SIGSEGV signal caught"},
        {SIGTERM, "SIGTERM signal caught"},
        {SIGINT, "SIGINT signal caught"},
        {SIGHUP, "signal 1 caught"},
        {0, "signal 0 caught"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signal_caught_message(c.number), c.message);
    }
}

TEST(signal_handler, logs_then_stops_then_says_it_is_done) {
    morvex::testing::log_capture capture;
    std::vector<std::string> seen_when_stopping;
    // An empty error code means no error; the callback takes a snapshot of the log, which proves
    // the warning was written before the stop and the done line after it.
    on_termination_signal({}, SIGTERM, [&] { seen_when_stopping = capture.lines(); });
    ASSERT_EQ(seen_when_stopping.size(), 1U);
    EXPECT_NE(seen_when_stopping[0].find("[warning] "), std::string::npos);
    EXPECT_NE(seen_when_stopping[0].find("SIGTERM signal caught"), std::string::npos);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[1].find("signal handling done"), std::string::npos);
}

TEST(signal_handler, an_error_is_logged_and_the_stop_still_happens) {
    morvex::testing::log_capture capture;
    bool stopped = false;
    on_termination_signal(std::make_error_code(std::errc::interrupted), SIGINT, [&] { stopped = true; });
    EXPECT_TRUE(stopped);
    const auto lines = capture.lines();
    // With an error there are three lines: the error first, then the caught signal; the third
    // line's text is not checked here.
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_NE(lines[0].find("signals error: (" + std::make_error_code(std::errc::interrupted).message() + ")"),
              std::string::npos);
    EXPECT_NE(lines[1].find("SIGINT signal caught"), std::string::npos);
}

}  // namespace
