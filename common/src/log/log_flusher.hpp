#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <spdlog/logger.h>

namespace morvex::common::detail {

// A named thread that flushes one logger at a fixed interval until the flusher goes.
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
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// Starts the process's one flusher for logger; it stops and joins at process exit, before the
// logger holder is released. Later calls do nothing.
void start_log_flusher(const std::shared_ptr<spdlog::logger>& logger);

}  // namespace morvex::common::detail
