#pragma once

// What the benchmark's own process uses: CPU time and resident memory.

#include <time.h>
#include <unistd.h>

#include <fstream>

namespace morvex::bench {

inline double seconds_of(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of every thread of the process so far.
inline double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return seconds_of(now);
}

// CPU seconds of the calling thread so far.
inline double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return seconds_of(now);
}

// The process's resident memory in KiB (0 when /proc cannot tell).
inline long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    if (!(statm >> pages >> resident)) {
        return 0;
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace morvex::bench
