// The loop that every broker client shares: where its tasks run, before it starts, while it runs
// and after it stopped, and what a failing task does to it.

#include "morvex/gateway/mqtt/event_loop.hpp"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "mqtt/client/client_fixture.hpp"

namespace morvex::gateway::mqtt {
namespace {

using testing::timed_log;
using testing::wait_until;

TEST(EventLoop, TasksRunOnItsThreadWhileItRunsAndOnTheCallersOtherwise) {
    auto loop = std::make_shared<event_loop>();
    const auto caller = std::this_thread::get_id();
    std::thread::id ran_on;

    loop->run_sync([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, caller);  // not started yet

    ASSERT_TRUE(loop->start());
    EXPECT_TRUE(loop->running());
    EXPECT_TRUE(loop->start());  // already running
    loop->run_sync([&] {
        ran_on = std::this_thread::get_id();
        EXPECT_TRUE(loop->in_loop_thread());
        // From the loop's own thread run_sync runs at once instead of waiting for itself.
        bool nested = false;
        loop->run_sync([&] { nested = true; });
        EXPECT_TRUE(nested);
    });
    EXPECT_NE(ran_on, caller);
    EXPECT_FALSE(loop->in_loop_thread());

    loop->stop();
    loop->join();
    EXPECT_FALSE(loop->running());
    EXPECT_FALSE(loop->start());  // a stopped loop stays stopped
    loop->run_sync([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, caller);
    bool posted = false;
    loop->post([&] { posted = true; });
    EXPECT_TRUE(posted);
}

TEST(EventLoop, AFailingTaskIsLoggedAndTheLoopGoesOn) {
    timed_log log;
    auto loop = std::make_shared<event_loop>();
    ASSERT_TRUE(loop->start());
    loop->post([] { throw std::runtime_error("broken task"); });
    loop->run_sync([] { throw 42; });
    std::atomic<bool> later{false};
    loop->post([&] { later = true; });
    EXPECT_TRUE(wait_until([&] { return later.load(); }));
    EXPECT_TRUE(log.contains("[error] mqtt event loop: task threw: broken task"));
    EXPECT_TRUE(log.contains("[error] mqtt event loop: task threw an unknown exception"));
    loop->stop();
    loop->join();
}

TEST(EventLoop, AWaitingCallerIsServedWhenTheLoopStopsMeanwhile) {
    auto loop = std::make_shared<event_loop>();
    ASSERT_TRUE(loop->start());
    std::promise<void> release;
    auto released = release.get_future().share();
    loop->post([released] { released.wait(); });  // keeps the loop busy
    std::atomic<bool> served{false};
    std::thread waiter([&] { loop->run_sync([&] { served = true; }); });
    loop->stop();
    release.set_value();
    waiter.join();
    EXPECT_TRUE(served);
    loop->join();
}

TEST(EventLoop, AStopRepeatedWhileTheEndedLoopRunsWhatWasQueuedLeavesNothingBehind) {
    auto loop = std::make_shared<event_loop>();
    ASSERT_TRUE(loop->start());
    std::promise<void> release;
    auto released = release.get_future().share();
    loop->post([released] { released.wait(); });  // keeps the loop busy until it has been stopped
    // Runs after the end, among what was queued: a second stop, as an owner's destructor gives.
    loop->post([&loop] { loop->stop(); });
    // A task holding a share of the loop, as a client's publication does.
    std::atomic<bool> ran{false};
    loop->post([keeper = loop, &ran] { ran = true; });
    loop->stop();
    release.set_value();
    loop->join();
    EXPECT_TRUE(ran);
    const std::weak_ptr<event_loop> watched = loop;
    loop.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(EventLoop, LetGoInsideItsOwnTaskItStillFreesWhatItsPendingWaitsHold) {
    // A client's pending wait holds the client, which holds the waiting timer: only the end of
    // the io_context breaks that ring.
    struct waiting_client {
        explicit waiting_client(asio::io_context& io) : timer(io, std::chrono::hours(1)) {}
        asio::steady_timer timer;
    };
    auto loop = std::make_shared<event_loop>("mqtt test loop");
    ASSERT_TRUE(loop->start());
    std::weak_ptr<waiting_client> watched;
    loop->run_sync([&] {
        auto waiting = std::make_shared<waiting_client>(loop->context());
        waiting->timer.async_wait([waiting](const asio::error_code&) {});
        watched = waiting;
    });
    ASSERT_FALSE(watched.expired());
    loop->post([last_owner = std::move(loop)]() mutable { last_owner.reset(); });
    EXPECT_TRUE(wait_until([&] { return watched.expired(); }));
}

}  // namespace
}  // namespace morvex::gateway::mqtt
