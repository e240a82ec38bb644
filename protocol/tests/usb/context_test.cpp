// The event-processing pass: its hooks, its budget, its early end once nothing is in flight,
// and a context left without libusb.

#include "morvex/protocol/usb/context.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_expect.hpp"
#include "morvex/protocol/usb/enumeration.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using morvex::protocol::usb::context;
using morvex::protocol::usb::libusb_context_ptr;
using morvex::testing::logged;

// A client that records its hooks and can start one "transfer" from its pre hook.
struct hook_recorder {
    // Points at the bed's trace; the bed clears its clients in its destructor body, before trace
    // itself is destroyed.
    std::vector<std::string>* trace;
    std::shared_ptr<context> ctx;
    bool submit = false;
    // With submit set, it counts one active and one in-flight transfer, so the pass sees a
    // transfer to wait for.
    void pre_process_events() {
        trace->push_back("pre");
        if (submit) {
            ctx->increment_active_transfers();
            ctx->transfer_submitted();
        }
    }
    void post_process_events() { trace->push_back("post"); }
};

// Drives a context with no libusb context and a scripted event function; rounds counts its calls,
// the round equal to failing_round returns an error, and the one equal to completing_round
// completes one in-flight transfer. A negative value never matches, since rounds start at 0.
struct pass_bed {
    std::vector<std::string> trace;
    int rounds = 0;
    int failing_round = -1;  // the round whose event handling fails
    int completing_round = 0;
    std::shared_ptr<context> ctx;

    explicit pass_bed(std::chrono::milliseconds budget) {
        // Each call of the lambda is one round of event handling; it ignores its timeout and
        // returns 0 or -1.
        ctx = std::make_shared<context>(budget, 0us, libusb_context_ptr{}, [this](std::chrono::microseconds) {
            const int round = rounds++;
            trace.push_back("events");
            if (round == failing_round) {
                return -1;
            }
            if (round == completing_round && ctx->in_flight_transfers() > 0) {
                ctx->transfer_completed();
                // The finished transfer stays counted until the end of the pass.
                ctx->defer_destruction(std::shared_ptr<void>(nullptr, [this](void*) {
                    trace.push_back("released");
                    ctx->decrement_active_transfers();
                }));
            }
            return 0;
        });
    }
    // Each recorder holds a shared pointer to the context, so the registry is cleared here while
    // trace is still alive.
    ~pass_bed() { ctx->clear_clients(); }
    std::shared_ptr<hook_recorder> add_client(bool submit) {
        // create hands the factory the context's own shared pointer, which is why it needs the
        // context to be owned by a shared_ptr.
        return ctx->create<hook_recorder>([this, submit](std::shared_ptr<context> c) {
            return std::make_shared<hook_recorder>(hook_recorder{&trace, std::move(c), submit});
        });
    }
};

// With nothing registered and nothing in flight, the pass runs no hook or round and logs just the
// skip message.
TEST(context_pass, without_clients_or_transfers_returns_at_once) {
    pass_bed bed(20ms);
    morvex::testing::log_capture log;
    EXPECT_TRUE(bed.ctx->process_events());
    EXPECT_TRUE(bed.trace.empty());
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(logged(log, "debug", "skipping libusb handle events since there is no active transfers"));
}

// The submitting client's transfer completes in round 0; in-flight drops to zero and the pass
// leaves although active is still 1, runs both post hooks, then the deferred release brings active
// to 0.
TEST(context_pass, leaves_once_nothing_is_in_flight_and_releases_after_the_post_hooks) {
    pass_bed bed(10s);
    bed.add_client(true);
    bed.add_client(false);
    EXPECT_TRUE(bed.ctx->process_events());
    // One round of event handling completes the transfer; the pass then ends at once although
    // the completed transfer is still counted, instead of spinning for its whole budget.
    EXPECT_EQ(bed.trace, (std::vector<std::string>{"pre", "pre", "events", "post", "post", "released"}));
    EXPECT_EQ(bed.ctx->active_transfers(), 0u);
}

TEST(context_pass, a_transfer_in_flight_at_the_end_of_the_budget_completes_in_a_later_pass) {
    pass_bed bed(1ms);
    // -2 never matches a round, so with a 1 ms budget the transfer is still in flight when the
    // pass ends.
    bed.completing_round = -2;
    bed.add_client(true);
    morvex::testing::log_capture log;
    EXPECT_TRUE(bed.ctx->process_events());
    EXPECT_TRUE(logged(log, "trace", "process event finished, but with some pending transfers(1)"));
    EXPECT_EQ(bed.ctx->in_flight_transfers(), 1u);
    // The next round completes one transfer while the first client's pre hook submits another, so
    // after the second pass active stays at 1.
    bed.completing_round = bed.rounds;
    bed.add_client(false);
    bed.trace.clear();
    static_cast<void>(bed.ctx->process_events());
    EXPECT_EQ(bed.trace.back(), "released");
    EXPECT_EQ(bed.ctx->active_transfers(), 1u) << "the second pass's own submission";
}

// A zero budget ends the pass before any round, so the transfer from the pre hook stays pending
// and is logged.
TEST(context_pass, a_budget_of_zero_handles_no_event) {
    pass_bed bed(0ms);
    bed.add_client(true);
    morvex::testing::log_capture log;
    EXPECT_TRUE(bed.ctx->process_events());
    EXPECT_EQ(bed.rounds, 0);
    EXPECT_TRUE(logged(log, "trace", "process event finished, but with some pending transfers(1)"));
}

// Round 0 returns -1: the pass returns false and logs only the libusb error name, yet the post
// hook and a release deferred before the pass still run, in that order.
TEST(context_pass, failed_event_handling_still_runs_the_post_hooks_and_releases) {
    pass_bed bed(10s);
    bed.failing_round = 0;
    bed.add_client(true);
    bed.ctx->defer_destruction(std::shared_ptr<void>(nullptr, [&](void*) { bed.trace.push_back("released"); }));
    morvex::testing::log_capture log;
    EXPECT_FALSE(bed.ctx->process_events());
    EXPECT_EQ(bed.trace, (std::vector<std::string>{"pre", "events", "post", "released"}));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(logged(log, "warning", "libusb_handle_events failed: LIBUSB_ERROR_IO"));
}

// The owner's shutdown: event handling until nothing is in flight, then the post hooks (the
// clients' delayed closes and stops), the release of what completed, and the registry let go;
// with a transfer that never completes, the registry stays, since its completion may still come.
TEST(context_shutdown, handles_events_until_nothing_is_in_flight_then_lets_go_of_its_clients) {
    // The transfer is counted without any pre hook, and the trace shows shutdown calls none:
    // rounds 0 to 2 run until round 2 completes it, then post, the release, and an empty registry.
    pass_bed bed(10s);
    bed.completing_round = 2;
    bed.add_client(false);
    bed.ctx->increment_active_transfers();
    bed.ctx->transfer_submitted();
    bed.trace.clear();
    EXPECT_TRUE(bed.ctx->shut_down(10s));
    EXPECT_EQ(bed.trace, (std::vector<std::string>{"events", "events", "events", "post", "released"}));
    EXPECT_EQ(bed.ctx->in_flight_transfers(), 0u);
    EXPECT_EQ(bed.ctx->client_count(), 0u);
}

// The transfer never completes, so shut_down gives up after 30 ms and returns false, having run at
// least one round and the post hooks, with the client still registered.
TEST(context_shutdown, a_transfer_that_never_completes_keeps_its_client_registered) {
    pass_bed bed(10s);
    bed.completing_round = -2;
    bed.add_client(false);
    bed.ctx->increment_active_transfers();
    bed.ctx->transfer_submitted();
    morvex::testing::log_capture log;
    EXPECT_FALSE(bed.ctx->shut_down(30ms));
    EXPECT_GT(bed.rounds, 0);
    EXPECT_EQ(bed.trace.back(), "post");
    EXPECT_EQ(bed.ctx->client_count(), 1u);
    EXPECT_TRUE(logged(log, "warning", "USB transfers still in flight after the stop(1)"));
}

// Decrementing counts already at zero leaves both at 0.
TEST(context_counts, never_fall_below_zero) {
    pass_bed bed(1ms);
    bed.ctx->decrement_active_transfers();
    bed.ctx->transfer_completed();
    EXPECT_EQ(bed.ctx->active_transfers(), 0u);
    EXPECT_EQ(bed.ctx->in_flight_transfers(), 0u);
}

TEST(context_without_libusb, skips_every_use_with_one_warning) {
    morvex::testing::log_capture log;
    // Built without an event function or libusb: two enumerations return empty and a pass with a
    // transfer counted returns true, and only one warning, the enumeration's, is logged.
    auto ctx = std::make_shared<context>(5ms, 0us, libusb_context_ptr{});
    EXPECT_TRUE(morvex::protocol::usb::get_devices(ctx, {}).empty());
    EXPECT_TRUE(morvex::protocol::usb::get_devices(ctx, {}).empty());
    ctx->increment_active_transfers();
    ctx->transfer_submitted();
    EXPECT_TRUE(ctx->process_events());
    int warnings = 0;
    for (const auto& line : log.lines()) {
        // rfind at position 0 only matches a prefix, so this counts lines that start with the
        // warning tag.
        warnings += line.rfind("[warning]", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(logged(log, "warning", "no libusb context: skipping USB device enumeration"));
}

TEST(context_create, needs_shared_ownership) {
    // A context on the stack has no owning shared_ptr, so create throws bad_weak_ptr and registers
    // nothing.
    context ctx(5ms, 0us, libusb_context_ptr{});
    std::vector<std::string> trace;
    EXPECT_THROW(ctx.create<hook_recorder>([&](std::shared_ptr<context> c) {
        return std::make_shared<hook_recorder>(hook_recorder{&trace, std::move(c), false});
    }),
                 std::bad_weak_ptr);
    EXPECT_EQ(ctx.client_count(), 0u);
}

}  // namespace
