/*
 * Tests termination_signals, the service's asio wait for stop signals, against real signals sent
 * to the test process and against real memory faults in forked children. Each test arms one wait
 * whose handler records the call and stops the loop, so running the loop returns right after the
 * first delivery. The tests cover SIGINT, SIGTERM and SIGSEGV sent by kill, later signals being
 * absorbed, nothing carried over between waits, and the earlier SIGSEGV action coming back on
 * destruction. They also check that a genuine fault crashes with a report instead of reaching the
 * handler. A last test shows how segv_relay separates signals sent by a process from faults, by
 * si_code.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <asio/io_context.hpp>

#include "service/segv_relay.hpp"
#include "service/termination_signals.hpp"

namespace {

using morvex::server::device::termination_signals;

// Holds what the single handler call saw; calls shows whether it fired exactly once.
struct caught {
    int calls = 0;
    int signal_number = 0;
    std::error_code error;
};

// The handler stops the loop, so loop.run() returns after the first delivery; result and loop must
// outlive the wait.
void arm(termination_signals& signals, caught& result, asio::io_context& loop) {
    signals.async_wait([&result, &loop](const std::error_code& error, int signal_number) {
        ++result.calls;
        result.signal_number = signal_number;
        result.error = error;
        loop.stop();
    });
}

class termination_signals_test : public ::testing::TestWithParam<int> {};

TEST_P(termination_signals_test, a_signal_sent_by_a_process_reaches_the_handler) {
    asio::io_context loop;
    caught result;
    termination_signals signals(loop);
    arm(signals, result, loop);
    // A SIGSEGV sent with kill carries a user si_code, so it reaches the handler like the other
    // two signals.
    ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
    loop.run();
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.signal_number, GetParam());
    EXPECT_FALSE(result.error);
}

INSTANTIATE_TEST_SUITE_P(sent_signals, termination_signals_test, ::testing::Values(SIGINT, SIGTERM, SIGSEGV));

TEST(termination_signals, the_wait_is_armed_once_and_later_signals_are_absorbed) {
    asio::io_context loop;
    caught result;
    termination_signals signals(loop);
    arm(signals, result, loop);
    ASSERT_EQ(::kill(::getpid(), SIGSEGV), 0);
    loop.run();
    // The process survives more signals of every kind while the wait object lives.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_EQ(::kill(::getpid(), SIGSEGV), 0);
    // restart is needed because the earlier run ended through stop; poll runs whatever is ready
    // without blocking, so a second handler call would show in calls.
    loop.restart();
    loop.poll();
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.signal_number, SIGSEGV);
}

// Two SIGSEGVs are queued but only one handler call reads them, and the unread one must not reach
// a new wait object created afterwards.
TEST(termination_signals, a_new_wait_ignores_what_an_earlier_one_left_unread) {
    {
        asio::io_context loop;
        caught result;
        termination_signals signals(loop);
        arm(signals, result, loop);
        ASSERT_EQ(::kill(::getpid(), SIGSEGV), 0);
        ASSERT_EQ(::kill(::getpid(), SIGSEGV), 0);
        loop.run();
        ASSERT_EQ(result.calls, 1);
    }
    asio::io_context loop;
    caught result;
    termination_signals signals(loop);
    arm(signals, result, loop);
    // poll returns at once when nothing is pending, so calls staying 0 shows that the new wait
    // started empty.
    loop.poll();
    EXPECT_EQ(result.calls, 0);
    ASSERT_EQ(::kill(::getpid(), SIGSEGV), 0);
    loop.restart();
    loop.run();
    EXPECT_EQ(result.calls, 1);
}

TEST(termination_signals, destruction_restores_the_previous_segv_handling) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &before), 0);
    {
        asio::io_context loop;
        termination_signals signals(loop);
        struct sigaction during {};
        ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &during), 0);
        // While the object lives, SIGSEGV has an SA_SIGINFO action, so its handler receives the
        // siginfo with the si_code.
        EXPECT_NE(during.sa_flags & SA_SIGINFO, 0);
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &after), 0);
    // The earlier action is compared through whichever union member its SA_SIGINFO flag selects.
    EXPECT_EQ((after.sa_flags & SA_SIGINFO) != 0, (before.sa_flags & SA_SIGINFO) != 0);
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    } else {
        EXPECT_EQ(after.sa_handler, before.sa_handler);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ and Clang reports the sanitizer through __has_feature; either
// sets the flag that picks the expected outcome of the fault test.
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// volatile, so the compiler cannot prove that the recursion ends; nothing ever clears it.
volatile bool keep_descending = true;

// Recurses until the stack runs out; the frame's bytes keep the compiler from folding it away.
[[gnu::noinline]] int descend(volatile char* above) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(above != nullptr ? above[0] + 1 : 0);
    frame[sizeof frame - 1] = frame[0];
    // Adding the frame's last byte after the call keeps it from being a tail call, so every level
    // keeps its 4096-byte frame until the stack runs out.
    return keep_descending ? descend(frame) + frame[sizeof frame - 1] : 0;
}

void write_to_protected_page() {
    // A page with no access at all: the write below faults even though the page is mapped. Exit
    // code 4 marks an mmap failure, not a fault.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        ::_exit(4);
    }
    *static_cast<volatile int*>(page) = 1;
}

// The exit codes 6 and 7 show only if descend returns, and they would then appear in the failure
// message as an exit status.
void overflow_the_stack() { ::_exit(descend(nullptr) == 0 ? 6 : 7); }

struct fault_case {
    const char* name;
    void (*fault)();
};

// A real memory fault, a stack overflow included, must crash the process with a report on
// standard error, not be mistaken for a stop request and not fault again forever. Under the
// address sanitizer the sanitizer's own report ends it instead of the signal. The child bounds
// its own life with an alarm, which would show as SIGALRM.
TEST(termination_signals, a_real_fault_is_reported_and_crashes) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer takes SIGSEGV over and exits on its own";
#endif
    const fault_case cases[] = {{"protected page", write_to_protected_page}, {"stack overflow", overflow_the_stack}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // In the child, standard error goes into the pipe and the alarm bounds a child that hangs.
        // Each other exit marks a wrong path: 3 means the fault was taken as a stop request, 5
        // that the loop returned.
        if (child == 0) {
            ::close(output[0]);
            ::dup2(output[1], STDERR_FILENO);
            ::alarm(60);
            asio::io_context loop;
            termination_signals signals(loop);
            signals.async_wait([](const std::error_code&, int) { ::_exit(3); });
            c.fault();
            loop.run();
            ::_exit(5);
        }
        ::close(output[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(output[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_NE(text.find("fatal: SIGSEGV, a memory fault at 0x"), std::string::npos) << text;
        if (address_sanitizer) {
            EXPECT_NE(text.find("AddressSanitizer"), std::string::npos) << text;
            EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) != 0);
        } else {
            // Without the sanitizer the child must die from SIGSEGV itself; any exit status here
            // comes from one of the child's _exit paths.
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        }
    }
}

// The si_code values set by kill, sigqueue and tgkill count as sent; the two fault codes and
// SI_KERNEL do not.
TEST(segv_relay, tells_sent_signals_from_faults) {
    using morvex::server::device::segv_relay::is_sent_by_process;
    EXPECT_TRUE(is_sent_by_process(SI_USER));
    EXPECT_TRUE(is_sent_by_process(SI_QUEUE));
    EXPECT_TRUE(is_sent_by_process(SI_TKILL));
    EXPECT_FALSE(is_sent_by_process(SEGV_MAPERR));
    EXPECT_FALSE(is_sent_by_process(SEGV_ACCERR));
    EXPECT_FALSE(is_sent_by_process(SI_KERNEL));
}

}  // namespace
