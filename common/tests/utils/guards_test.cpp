/*
 * Checks the two guard types by recording which of their actions run. scope_guard runs its enter
 * and exit actions only on explicit calls, never from its constructor or destructor, and a copy
 * shares the actions. enter_leave_guard runs its leave action only while a successful enter has
 * made it active, and its destructor does not leave.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "morvex/common/utils/enter_leave_guard.hpp"
#include "morvex/common/utils/scope_guard.hpp"

namespace {

using morvex::common::enter_leave_guard;
using morvex::common::scope_guard;

TEST(scope_guard, runs_each_action_only_when_asked) {
    std::string trace;
    {
        // Going out of scope runs neither action.
        scope_guard unused([&] { trace += "e"; }, [&] { trace += "x"; });
    }
    EXPECT_EQ(trace, "");
    scope_guard guard([&] { trace += "e"; }, [&] { trace += "x"; });
    // The copy carries the same actions, so enter on the original and exit on the copy together
    // give "ex".
    scope_guard copy = guard;
    guard.enter();
    copy.exit();
    EXPECT_EQ(trace, "ex");
    scope_guard empty(nullptr, nullptr);
    EXPECT_NO_THROW(empty.enter());
    EXPECT_NO_THROW(empty.exit());
}

TEST(scope_guard, exit_runs_once_when_an_exception_leaves_the_scope) {
    int exits = 0;
    const auto guarded_scope = [&] {
        scope_guard guard(nullptr, [&] { ++exits; });
        guard.enter();
        try {
            throw std::runtime_error("work failed");
        } catch (...) {
            // exit is called here before rethrowing; the count of one shows the destructor adds no
            // second call.
            guard.exit();
            throw;
        }
    };
    EXPECT_THROW(guarded_scope(), std::runtime_error);
    EXPECT_EQ(exits, 1);
}

TEST(enter_leave_guard, leaves_only_after_a_successful_entry) {
    struct step {
        char action;  // 'e' enter, 'l' leave
        bool entry_result;
        bool returned;
        bool active_after;
    };
    struct sequence {
        const char* label;
        std::vector<step> steps;
        int enters;
        int leaves;
    };
    // Each step records the result fed to the enter action, what enter returns and is_active
    // afterwards. A refused enter leaves an inactive guard inactive and an active one still
    // active. Entering twice calls the action twice, but one leave clears the guard. A second
    // leave, or a leave without entry, calls nothing.
    const std::vector<sequence> cases{
        {"refused entry", {{'e', false, false, false}, {'l', true, true, false}}, 1, 0},
        {"leave twice", {{'e', true, true, true}, {'l', true, true, false}, {'l', true, true, false}}, 1, 1},
        {"enter twice", {{'e', true, true, true}, {'e', true, true, true}, {'l', true, true, false}}, 2, 1},
        {"refusal keeps active", {{'e', true, true, true}, {'e', false, false, true}, {'l', true, true, false}}, 2, 1},
        {"leave without entry", {{'l', true, true, false}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        int enters = 0;
        int leaves = 0;
        bool next_result = true;
        enter_leave_guard guard(
            [&] {
                ++enters;
                return next_result;
            },
            [&] { ++leaves; });
        for (const auto& s : c.steps) {
            if (s.action == 'e') {
                next_result = s.entry_result;
                EXPECT_EQ(guard.enter(), s.returned);
            } else {
                guard.leave();
            }
            EXPECT_EQ(guard.is_active(), s.active_after);
        }
        EXPECT_EQ(enters, c.enters);
        EXPECT_EQ(leaves, c.leaves);
    }
}

TEST(enter_leave_guard, empty_entry_succeeds_and_a_throwing_entry_changes_nothing) {
    int leaves = 0;
    enter_leave_guard guard(nullptr, [&] { ++leaves; });
    EXPECT_TRUE(guard.enter());
    guard.leave();
    EXPECT_EQ(leaves, 1);

    // An entry that throws lets the exception through and leaves the guard inactive, so the
    // following leave calls nothing.
    enter_leave_guard throwing([]() -> bool { throw std::runtime_error("open failed"); }, [&] { ++leaves; });
    EXPECT_THROW(throwing.enter(), std::runtime_error);
    EXPECT_FALSE(throwing.is_active());
    throwing.leave();
    EXPECT_EQ(leaves, 1);

    int destroyed_leaves = 0;
    {
        enter_leave_guard active(nullptr, [&] { ++destroyed_leaves; });
        active.enter();
    }
    // The guard was active when destroyed, yet its leave action did not run.
    EXPECT_EQ(destroyed_leaves, 0);
}

}  // namespace
