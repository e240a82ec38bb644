/*
 * Checks the logging facade: how source paths are cut below the source root, how each log line is
 * built, how severities are mapped, and that dropped or failing lines are never formatted and
 * never throw. Each test sets up a log_capture, which collects written lines as "[level] message"
 * strings. The `counted` value proves whether a line's arguments were formatted at all. The
 * no-logger test runs in a child process, with standard error joined to standard output, so that
 * any stray write would show up in the child's captured output.
 */
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <fmt/chrono.h>
#include <gtest/gtest.h>

#include "morvex/common/log/log.hpp"
#include "morvex/testing/child_process.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

// A value that counts how often it is formatted.
struct counted {
    // Points at a counter owned by the test; every format call increments it, so a counter still
    // at zero proves the argument was never formatted.
    int* formatted;
};

}  // namespace

// Inherits fmt's int formatter, so its parse step still accepts int format specifications for this
// type.
template <>
struct fmt::formatter<counted> : fmt::formatter<int> {
    auto format(const counted& value, format_context& ctx) const {
        // Pre-increments before printing, so the printed number equals how many times the value
        // has been formatted; the first format prints 1.
        return fmt::formatter<int>::format(++*value.formatted, ctx);
    }
};

namespace {

using morvex::common::severity_level;
using morvex::common::detail::cut_source_path;

// One input path for cut_source_path and the text it is expected to return.
struct path_case {
    const char* file;
    const char* printed;
};

class source_path_cut : public ::testing::TestWithParam<path_case> {};

TEST_P(source_path_cut, prints_the_path_below_the_source_root) {
    EXPECT_EQ(cut_source_path(GetParam().file), GetParam().printed);
}

// The expectations: the path after the last "morvex/src/" or "_deps/morvex-view-src/" is kept, so
// "/a/morvex/src/b/morvex/src/c" gives "c". A prefix such as "sw-" before the marker does not
// matter. Doubled slashes are collapsed before matching, so "/a/morvex//src/y" gives "y". Leading
// "../" and "./" are dropped. A path without a marker stays whole, absolute or relative.
INSTANTIATE_TEST_SUITE_P(
    log_facade, source_path_cut,
    ::testing::Values(path_case{"/home/user/morvex/src/gateway/src/ws/utils", "gateway/src/ws/utils"},
                      path_case{"/home/user/sw-morvex/src/device/src/usb/client", "device/src/usb/client"},
                      path_case{"/tmp/app/_deps/morvex-view-src/lib/view", "lib/view"},
                      path_case{"/a/morvex/src/b/morvex/src/c", "c"},
                      path_case{"/a/morvex/src/build/_deps/morvex-view-src/x/y", "x/y"},
                      path_case{"/a/morvex//src/y", "y"},
                      path_case{"/opt/other//tree/file", "/opt/other/tree/file"},
                      path_case{"/home/user/morvex/src/apps/example", "apps/example"},
                      path_case{"../../common/src/log/log.cpp", "common/src/log/log.cpp"},
                      path_case{"./gateway//src/x.cpp", "gateway/src/x.cpp"},
                      path_case{"common/src/log/log.cpp", "common/src/log/log.cpp"}));

// The first two placeholders of the format receive the cut path and the line, and later
// placeholders take the remaining arguments. A std::chrono duration prints as "50ms" through
// fmt/chrono.
TEST(log_facade, writes_location_and_message_in_one_line) {
    morvex::testing::log_capture capture;
    morvex::common::log(severity_level::info, "/home/user/morvex/src/apps/example", 33,
                        "[LOC] {}#L{} [MSG] config is already loaded: skipping...");
    morvex::common::log(severity_level::info, "/x/morvex/src/f", 7, "[LOC] {}#L{} [MSG] took {}",
                        std::chrono::milliseconds(50));
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], "[info] [LOC] apps/example#L33 [MSG] config is already loaded: skipping...");
    EXPECT_EQ(capture.lines()[1], "[info] [LOC] f#L7 [MSG] took 50ms");
}

TEST(log_facade, macro_passes_this_file_and_line) {
    morvex::testing::log_capture capture;
    // The macro stands on the next line; moving it away from this line breaks the expected text.
    const auto line = __LINE__ + 1;
    MORVEX_LOG(warning, "value({:02X})", 10);
    ASSERT_EQ(capture.lines().size(), 1u);
    // The path below the source root, wherever the checkout lives and however it was compiled.
    EXPECT_EQ(capture.lines()[0],
              "[warning] [LOC] common/tests/log/log_facade_test.cpp#L" + std::to_string(line) + " [MSG] value(0A)");
}

// Codes 0 to 4 are expected to map, in order, to trace, debug, info, warning and error; the
// default capture lets trace through.
TEST(log_facade, severities_map_to_their_level_names) {
    morvex::testing::log_capture capture;
    for (int code = 0; code <= 4; ++code) {
        morvex::common::log(static_cast<severity_level>(code), "/f", 1, "[LOC] {}#L{} [MSG] m");
    }
    const std::vector<std::string> expected{"[trace] [LOC] /f#L1 [MSG] m", "[debug] [LOC] /f#L1 [MSG] m",
                                            "[info] [LOC] /f#L1 [MSG] m", "[warning] [LOC] /f#L1 [MSG] m",
                                            "[error] [LOC] /f#L1 [MSG] m"};
    EXPECT_EQ(capture.lines(), expected);
}

// Values outside 0 to 4, such as 5 and -1, first log a warning naming the value, then the message
// itself at warning level. Trace stays below the info filter.
TEST(log_facade, unknown_severity_falls_back_to_warning_behind_the_level_filter) {
    morvex::testing::log_capture capture(spdlog::level::info);
    morvex::common::log(static_cast<severity_level>(5), "/f", 2, "[LOC] {}#L{} [MSG] m");
    morvex::common::log(static_cast<severity_level>(-1), "/f", 3, "[LOC] {}#L{} [MSG] n");
    morvex::common::log(severity_level::trace, "/f", 4, "[LOC] {}#L{} [MSG] hidden");
    const std::vector<std::string> expected{"[warning] unknown severity level(5) using WARNING as fallback",
                                            "[warning] [LOC] /f#L2 [MSG] m",
                                            "[warning] unknown severity level(-1) using WARNING as fallback",
                                            "[warning] [LOC] /f#L3 [MSG] n"};
    EXPECT_EQ(capture.lines(), expected);

    capture.clear();
    // With the level at error, code 9 produces neither the fallback notice nor the message, so the
    // notice is filtered by the level like any other warning.
    capture.logger().set_level(spdlog::level::err);
    morvex::common::log(static_cast<severity_level>(9), "/f", 5, "[LOC] {}#L{} [MSG] m");
    EXPECT_TRUE(capture.lines().empty());
}

// Neither the macro nor a direct call may format its arguments when the level drops the line; only
// the shown info line formats, once.
TEST(log_facade, formats_nothing_for_a_line_the_level_drops) {
    morvex::testing::log_capture capture(spdlog::level::info);
    int formatted = 0;
    MORVEX_LOG(debug, "hidden ({})", counted{&formatted});
    morvex::common::log(severity_level::trace, "/f", 1, "[LOC] {}#L{} [MSG] hidden ({})", counted{&formatted});
    EXPECT_EQ(formatted, 0);
    MORVEX_LOG(info, "shown ({})", counted{&formatted});
    EXPECT_EQ(formatted, 1);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.lines()[0].ends_with("[MSG] shown (1)")) << capture.lines()[0];
}

TEST(log_facade, is_silent_without_a_logger) {
    // The test process itself has no logger set up here, which is the premise of the child's
    // checks.
    ASSERT_EQ(morvex::common::get_logger(), nullptr);
    // In a child whose standard error goes where its standard output is captured: nothing may
    // reach either stream, spdlog's default logger included, and no value is formatted.
    const auto child = morvex::testing::run_in_child([] {
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        int formatted = 0;
        MORVEX_LOG(error, "shown to nobody ({})", counted{&formatted});
        // Would not format: one placeholder more than values.
        morvex::common::log(severity_level::error, "/f", 1, "[LOC] {}#L{} [MSG] {} {}", 1);
        // An unknown severity without a logger prints no fallback notice either.
        morvex::common::log(static_cast<severity_level>(7), "/f", 1, "[LOC] {}#L{} [MSG] x ({})",
                            counted{&formatted});
        // Flushes all C streams before the marker, so any buffered stray output would land ahead
        // of it and break the exact comparison below.
        std::fflush(nullptr);
        // The marker shows that the child ran to here and that its output is captured.
        std::printf("formatted=%d", formatted);
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.output, "formatted=0");
}

// With a logger, a format that has more placeholders than values is swallowed: the call does not
// throw and writes nothing.
TEST(log_facade, format_error_is_not_written_and_does_not_throw) {
    morvex::testing::log_capture capture;
    EXPECT_NO_THROW(morvex::common::log(severity_level::info, "/f", 1, "[LOC] {}#L{} [MSG] {} {}", 1));
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
