#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "morvex/testing/proc_tasks.hpp"

namespace {

using namespace morvex::testing;
using namespace std::chrono_literals;

double thread_cpu_now() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A thread of a known name that sleeps a known number of times (each sleep is one voluntary
// switch) and spends a known time on a CPU, then waits, still, until it is let go.
class known_worker {
public:
    known_worker(const char* name, int sleeps, std::chrono::milliseconds cpu, std::latch& go)
        : thread_([this, name, sleeps, cpu, &go] {
              ::pthread_setname_np(::pthread_self(), name);
              for (int i = 0; i < sleeps; ++i) {
                  std::this_thread::sleep_for(1ms);
              }
              const double until = thread_cpu_now() + std::chrono::duration<double>(cpu).count();
              while (thread_cpu_now() < until) {
              }
              done_.set_value({::gettid(), thread_cpu_now()});
              go.wait();
          }) {}
    ~known_worker() { thread_.join(); }
    known_worker(const known_worker&) = delete;
    known_worker& operator=(const known_worker&) = delete;

    // Once the work is done: the thread's id and its CPU time by its own clock.
    std::pair<pid_t, double> done() { return done_future_.get(); }

private:
    std::promise<std::pair<pid_t, double>> done_;
    std::future<std::pair<pid_t, double>> done_future_ = done_.get_future();
    std::thread thread_;
};

// Lets the workers go when the test ends, before they are joined, however it ends.
struct letting_go {
    std::latch& go;
    ~letting_go() { go.count_down(); }
};

TEST(proc_tasks, reads_the_switches_and_cpu_time_of_named_threads_and_adds_up_those_of_one_name) {
    std::latch go(1);
    known_worker first("proc worker", 30, 60ms, go);
    known_worker second("proc worker", 30, 20ms, go);
    known_worker other("other worker", 0, 0ms, go);
    const letting_go at_end{go};
    const auto [first_tid, first_cpu] = first.done();
    const auto [second_tid, second_cpu] = second.done();
    static_cast<void>(other.done());

    const auto task = task_named(::getpid(), "proc worker");
    ASSERT_TRUE(task.has_value());
    EXPECT_TRUE(task->filename() == std::to_string(first_tid) || task->filename() == std::to_string(second_tid))
        << *task;
    EXPECT_FALSE(task_named(::getpid(), "no such thread").has_value());
    EXPECT_FALSE(task_named(::getpid(), "proc").has_value());

    const auto tasks = std::filesystem::path("/proc/self/task");
    const auto a = usage_of(tasks / std::to_string(first_tid));
    const auto b = usage_of(tasks / std::to_string(second_tid));
    // Each sleep is a voluntary switch; the CPU time is the thread's own clock's, read just before
    // it went to wait.
    EXPECT_GE(a.voluntary, 30);
    EXPECT_GE(b.voluntary, 30);
    EXPECT_GE(a.cpu_seconds, first_cpu);
    EXPECT_LT(a.cpu_seconds, first_cpu + 0.05);
    EXPECT_GE(b.cpu_seconds, second_cpu);
    EXPECT_LT(b.cpu_seconds, second_cpu + 0.05);

    // The figures by name are those of both added up. The workers wait, but a wait may still
    // be switched out once more on its way to sleep: the sum lies between the figures read just
    // before and just after.
    const auto threads = threads_of(::getpid());
    const auto a_after = usage_of(tasks / std::to_string(first_tid));
    const auto b_after = usage_of(tasks / std::to_string(second_tid));
    ASSERT_TRUE(threads.contains("proc worker"));
    ASSERT_TRUE(threads.contains("other worker"));
    const auto& both = threads.at("proc worker");
    EXPECT_GE(both.voluntary, a.voluntary + b.voluntary);
    EXPECT_LE(both.voluntary, a_after.voluntary + b_after.voluntary);
    EXPECT_GE(both.nonvoluntary, a.nonvoluntary + b.nonvoluntary);
    EXPECT_LE(both.nonvoluntary, a_after.nonvoluntary + b_after.nonvoluntary);
    EXPECT_GE(both.switches(), a.switches() + b.switches());
    EXPECT_LE(both.switches(), a_after.switches() + b_after.switches());
    EXPECT_GE(both.cpu_seconds, a.cpu_seconds + b.cpu_seconds);
    EXPECT_LE(both.cpu_seconds, a_after.cpu_seconds + b_after.cpu_seconds);
    EXPECT_LT(threads.at("other worker").voluntary, a.voluntary);

    // A task that has ended reads as nothing done.
    const auto gone = usage_of(tasks / "0");
    EXPECT_EQ(gone.switches(), 0);
    EXPECT_EQ(gone.cpu_seconds, 0.0);
}

}  // namespace
