#pragma once

// The threads of a running process as /proc shows them: what each has done so far (its context
// switches and its time on a CPU), found by the name it gave itself (its comm).

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace morvex::testing {

// What threads did so far: their context switches and their time on a CPU.
struct thread_usage {
    long voluntary = 0;
    long nonvoluntary = 0;
    double cpu_seconds = 0;

    // Every switch: each wake-up of a thread ends in one.
    long switches() const { return voluntary + nonvoluntary; }
    thread_usage operator-(const thread_usage& earlier) const;
    thread_usage& operator+=(const thread_usage& more);
};

// The task directory (/proc/<pid>/task/<tid>) of the thread of pid whose comm is name, or nothing.
std::optional<std::filesystem::path> task_named(pid_t pid, const std::string& name);

// One task's usage: voluntary_ctxt_switches and nonvoluntary_ctxt_switches of its status, and
// the nanoseconds on a CPU of its schedstat. A task that has ended reads as all zero.
thread_usage usage_of(const std::filesystem::path& task);

// The usage of every thread of pid by name, threads of one name added together.
std::map<std::string, thread_usage> threads_of(pid_t pid);

}  // namespace morvex::testing
