/*
 * Checks, case by case, how the three log switches move a logger's level and which info lines they
 * write. Each case opens a fresh log_capture at a start level, runs its calls through run in
 * order, then compares the final level and every captured line. In the table, enabling raises
 * verbosity to debug or trace but never lowers it. A false switch at debug or trace changes
 * nothing, while a false switch at a quieter level such as warn, critical or off sets info.
 */
#include <gtest/gtest.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/log_setup.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using level = spdlog::level::level_enum;
using namespace morvex::common;

// One value per switch call, so a case can list a sequence of calls as plain data.
enum class call { debug_on, debug_off, trace_on, trace_off, disable };

// Maps each call value to its switch function; the switch names all five values.
void run(call c) {
    switch (c) {
    case call::debug_on: return logs_enable_debug(true);
    case call::debug_off: return logs_enable_debug(false);
    case call::trace_on: return logs_enable_trace(true);
    case call::trace_off: return logs_enable_trace(false);
    case call::disable: return logs_disable();
    }
}

// One row of the table: the start level, the calls in order, the level expected afterwards and the
// expected messages in the order they are written.
struct switch_case {
    level start;
    std::vector<call> calls;
    level end;
    std::vector<std::string> messages;  // each logged at info
};

TEST(log_switches, move_the_level_only_in_their_direction) {
    const switch_case cases[] = {
        // The harness's two calls at start-up, for the four combinations of its settings.
        {level::info, {call::debug_off, call::trace_off}, level::info, {"debug logging disabled", "trace logging disabled"}},
        {level::info, {call::debug_on, call::trace_off}, level::debug, {"debug logging enabled"}},
        {level::info, {call::debug_off, call::trace_on}, level::trace, {"debug logging disabled", "trace logging enabled"}},
        {level::info, {call::debug_on, call::trace_on}, level::trace, {"debug logging enabled", "trace logging enabled"}},
        // Enabling never makes logging less verbose; disabling leaves debug and trace alone.
        {level::trace, {call::debug_on}, level::trace, {}},
        {level::trace, {call::debug_off}, level::trace, {}},
        {level::trace, {call::trace_off}, level::trace, {}},
        {level::debug, {call::debug_off}, level::debug, {}},
        {level::debug, {call::trace_off}, level::debug, {}},
        {level::debug, {call::debug_on}, level::debug, {"debug logging enabled"}},
        {level::debug, {call::trace_on}, level::trace, {"trace logging enabled"}},
        {level::trace, {call::trace_on}, level::trace, {"trace logging enabled"}},
        {level::err, {call::debug_on}, level::debug, {"debug logging enabled"}},
        {level::warn, {call::debug_off}, level::info, {"debug logging disabled"}},
        {level::critical, {call::trace_off}, level::info, {"trace logging disabled"}},
        // After logs_disable, a switch with false brings info back.
        {level::off, {call::debug_off}, level::info, {"debug logging disabled"}},
        {level::off, {call::trace_off}, level::info, {"trace logging disabled"}},
        {level::off, {call::trace_on}, level::trace, {"trace logging enabled"}},
        // The last line is written only when the level lets info through.
        {level::info, {call::disable}, level::off, {"logging disabled"}},
        {level::trace, {call::disable}, level::off, {"logging disabled"}},
        {level::warn, {call::disable}, level::off, {}},
        {level::info, {call::disable, call::debug_off, call::debug_on}, level::debug,
         {"logging disabled", "debug logging disabled", "debug logging enabled"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Tags any failure with the case's index, since every case runs inside this one test.
        SCOPED_TRACE("case " + std::to_string(i));
        // Built inside the loop, so each case starts at its own level with no lines left over from
        // the case before.
        morvex::testing::log_capture capture(c.start);
        for (call each : c.calls) {
            run(each);
        }
        EXPECT_EQ(capture.logger().level(), c.end);
        const auto lines = capture.lines();
        // ASSERT ends the whole test on a count mismatch, so later cases are not run; it also
        // keeps the index k below in range of c.messages.
        ASSERT_EQ(lines.size(), c.messages.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            // Every line must carry the info tag and location marker. For example, case {err,
            // debug_on} must write exactly one line ending in " [MSG] debug logging enabled".
            EXPECT_TRUE(lines[k].starts_with("[info] [LOC] ")) << lines[k];
            EXPECT_TRUE(lines[k].ends_with(" [MSG] " + c.messages[k])) << lines[k];
        }
    }
}

}  // namespace
