/*
 * Checks sleep_inhibitor, which asks a host to prevent or allow sleep through a pair of callbacks
 * and logs each change it brings about. Without callbacks, each prevent only logs a debug line and
 * nothing comes into force. With a fake host, the test traces which calls reach the host, what
 * is_prevented reports and which lines are written.
 */
#include <gtest/gtest.h>

#include "morvex/common/sleep/sleep_inhibitor.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using morvex::common::sleep_inhibitor;

TEST(sleep_inhibitor, on_linux_the_host_is_never_asked_and_the_state_stays_allowed) {
    morvex::testing::log_capture capture;
    {
        sleep_inhibitor inhibitor("sleep manager");
        EXPECT_EQ(inhibitor.description(), "sleep prevented by sleep manager");
        // Construction alone writes nothing.
        EXPECT_TRUE(capture.lines().empty());
        inhibitor.prevent();
        EXPECT_FALSE(inhibitor.is_prevented());
        inhibitor.prevent();
        inhibitor.allow();
        // Both lines come from the two prevent calls: nothing came into force, so the second
        // prevent tries again and logs again.
        ASSERT_EQ(capture.lines().size(), 2u);
        EXPECT_TRUE(capture.contains("[debug]"));
        EXPECT_TRUE(capture.contains("not implemented yet"));
    }
    EXPECT_EQ(capture.lines().size(), 2u);  // allow and the destructor found nothing in force
    EXPECT_EQ(sleep_inhibitor("").description(), "sleep prevented by ");
}

// A host that records its calls and answers as told.
struct fake_host {
    int prevents = 0;
    int allows = 0;
    bool accept_prevent = true;
    bool accept_allow = true;

    // The lambdas capture this, so the fake_host must outlive the inhibitor; each test declares
    // the host first, so it is destroyed last.
    sleep_inhibitor::host_calls calls() {
        return {[this] {
                    ++prevents;
                    return accept_prevent;
                },
                [this] {
                    ++allows;
                    return accept_allow;
                }};
    }
};

TEST(sleep_inhibitor, asks_only_on_a_change_of_state) {
    fake_host host;
    morvex::testing::log_capture capture;
    {
        sleep_inhibitor inhibitor("test", host.calls());
        inhibitor.allow();  // nothing in force
        EXPECT_EQ(host.allows, 0);
        inhibitor.prevent();
        inhibitor.prevent();  // already in force
        EXPECT_TRUE(inhibitor.is_prevented());
        EXPECT_EQ(host.prevents, 1);

        host.accept_allow = false;
        inhibitor.allow();  // refused: still in force, tried again next time
        EXPECT_TRUE(inhibitor.is_prevented());
        host.accept_allow = true;
        inhibitor.allow();
        EXPECT_FALSE(inhibitor.is_prevented());
        EXPECT_EQ(host.allows, 2);

        host.accept_prevent = false;
        inhibitor.prevent();
        // A refused prevent leaves the state allowed, so the next prevent asks the host again.
        EXPECT_FALSE(inhibitor.is_prevented());
        host.accept_prevent = true;
        inhibitor.prevent();
    }
    // Three prevents reached the host (accepted, refused, accepted); the repeated prevent while in
    // force did not.
    EXPECT_EQ(host.prevents, 3);
    EXPECT_EQ(host.allows, 3);  // the destructor withdrew the request in force
    // Refused calls write no line: only the four changes of state log, the last one from the
    // destructor.
    const std::vector<std::string> expected_ends{"sleep prevented", "sleep allowed", "sleep prevented",
                                                 "sleep allowed"};
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), expected_ends.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].ends_with("[MSG] " + expected_ends[i])) << lines[i];
    }
}

}  // namespace
