/*
 * Reads per-thread scheduling figures of a process from Linux procfs. Each thread is a directory
 * under /proc/<pid>/task: its comm file gives the thread's name, its status file gives voluntary
 * and nonvoluntary context-switch counts, and its schedstat file gives CPU time in nanoseconds.
 * task_named finds one thread by exact name, usage_of reads one thread's figures, and threads_of
 * sums the figures of all threads that share a name. A missing directory or file gives an empty
 * result or zero figures, not an error.
 */
#include "morvex/testing/proc_tasks.hpp"

#include <fstream>

namespace morvex::testing {

namespace {

std::filesystem::path tasks_of(pid_t pid) { return std::filesystem::path("/proc") / std::to_string(pid) / "task"; }

// The thread name is the first line of comm; nullopt when the file cannot be opened or is empty,
// as for a task that has already ended.
std::optional<std::string> comm_of(const std::filesystem::path& task) {
    std::ifstream comm(task / "comm");
    std::string name;
    if (!std::getline(comm, name)) {
        return std::nullopt;
    }
    return name;
}

// The number after the colon of a status line that starts with key, if this line is that one.
std::optional<long> status_value(const std::string& line, const std::string& key) {
    // The prefix test, the bounds check and the colon check together reject longer field names
    // that begin with key; for example "voluntary_ctxt_switches:\t42" gives 42.
    if (line.rfind(key, 0) != 0 || line.size() <= key.size() || line[key.size()] != ':') {
        return std::nullopt;
    }
    // stol skips the tab after the colon and stops at the first non-digit; it throws if no number
    // follows.
    return std::stol(line.substr(key.size() + 1));
}

}  // namespace

// Later sample minus earlier sample of the same thread gives what happened in between.
thread_usage thread_usage::operator-(const thread_usage& earlier) const {
    return {voluntary - earlier.voluntary, nonvoluntary - earlier.nonvoluntary, cpu_seconds - earlier.cpu_seconds};
}

thread_usage& thread_usage::operator+=(const thread_usage& more) {
    voluntary += more.voluntary;
    nonvoluntary += more.nonvoluntary;
    cpu_seconds += more.cpu_seconds;
    return *this;
}

std::optional<std::filesystem::path> task_named(pid_t pid, const std::string& name) {
    std::error_code missing;
    // The error_code overloads make a vanished task directory equal end at once, and a failure
    // while advancing ends the loop instead of throwing.
    for (std::filesystem::directory_iterator it(tasks_of(pid), missing), end; it != end; it.increment(missing)) {
        // A nullopt name never equals a string, so unreadable tasks are skipped; the match is
        // exact, so "proc" does not find "proc worker".
        if (comm_of(it->path()) == name) {
            return it->path();
        }
    }
    return std::nullopt;
}

thread_usage usage_of(const std::filesystem::path& task) {
    thread_usage usage;
    // If status cannot be opened, the loop reads nothing and both counts stay 0.
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);) {
        if (const auto value = status_value(line, "voluntary_ctxt_switches")) {
            usage.voluntary = *value;
        } else if (const auto other = status_value(line, "nonvoluntary_ctxt_switches")) {
            usage.nonvoluntary = *other;
        }
    }
    std::ifstream schedstat(task / "schedstat");
    double nanoseconds = 0;
    // The first field of schedstat is CPU time in nanoseconds: 60000000 gives 0.06 seconds.
    if (schedstat >> nanoseconds) {
        usage.cpu_seconds = nanoseconds * 1e-9;
    }
    return usage;
}

std::map<std::string, thread_usage> threads_of(pid_t pid) {
    std::map<std::string, thread_usage> threads;
    std::error_code missing;
    for (std::filesystem::directory_iterator it(tasks_of(pid), missing), end; it != end; it.increment(missing)) {
        if (const auto name = comm_of(it->path())) {
            // operator[] starts each new name at zero, and += then adds every further thread of
            // that name.
            threads[*name] += usage_of(it->path());
        }
    }
    return threads;
}

}  // namespace morvex::testing
