#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include <spdlog/logger.h>

namespace morvex::common::detail {

// A named thread that flushes one logger until the flusher goes: at most once an interval,
// and only after a line has been written since the last flush; it sleeps otherwise.
class log_flusher {
public:
    log_flusher(std::weak_ptr<spdlog::logger> logger, std::chrono::milliseconds interval);
    ~log_flusher();
    log_flusher(const log_flusher&) = delete;
    log_flusher& operator=(const log_flusher&) = delete;

private:
    void run();

    std::weak_ptr<spdlog::logger> logger_;
    std::chrono::milliseconds interval_;
    std::thread thread_;
};

// Tells the flusher that a line has been written; cheap, from any thread, at any time (also
// before the flusher starts and while the process exits).
void note_log_written() noexcept;

// Starts the process's one flusher for logger; it stops and joins at process exit, before the
// logger holder is released. Later calls do nothing.
void start_log_flusher(const std::shared_ptr<spdlog::logger>& logger);

}  // namespace morvex::common::detail
