#include "morvex/gateway/mqtt/reconnect_backoff.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace morvex::gateway::mqtt {
namespace {

using std::chrono::milliseconds;

struct backoff_case {
    long min_delay;
    long max_delay;
    std::vector<long> waits;
};

class ReconnectBackoff : public ::testing::TestWithParam<backoff_case> {};

TEST_P(ReconnectBackoff, DoublesFromTheMinimumAndStopsAtTheMaximum) {
    const auto& param = GetParam();
    reconnect_backoff backoff(milliseconds(param.min_delay), milliseconds(param.max_delay));
    for (int round = 0; round < 2; ++round) {
        std::vector<long> waits;
        for (std::size_t i = 0; i < param.waits.size(); ++i) {
            waits.push_back(static_cast<long>(backoff.next_wait().count()));
        }
        EXPECT_EQ(waits, param.waits) << "round " << round;
        backoff.reset();  // a good connection: the same sequence again
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReconnectBackoff,
    ::testing::Values(backoff_case{200, 10000, {200, 400, 800, 1600, 3200, 6400, 10000, 10000}},
                      // No spin against a refusing broker, even with no minimum.
                      backoff_case{0, 4, {0, 1, 2, 4, 4}},
                      // The maximum also caps a larger minimum.
                      backoff_case{500, 100, {100, 100, 100}}, backoff_case{7, 7, {7, 7, 7}},
                      // The largest delays that fit the 32 bits do not overflow when doubled.
                      backoff_case{4294967295L, 4294967295L, {4294967295L, 4294967295L}}));

TEST(ReconnectBackoffReset, StartsAgainFromTheMinimumMidway) {
    reconnect_backoff backoff(milliseconds(50), milliseconds(400));
    backoff.next_wait();
    backoff.next_wait();
    backoff.reset();
    EXPECT_EQ(backoff.next_wait(), milliseconds(50));
    EXPECT_EQ(backoff.next_wait(), milliseconds(100));
}

}  // namespace
}  // namespace morvex::gateway::mqtt
