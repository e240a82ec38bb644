#include "log/log_flusher.hpp"

#include "morvex/common/utils/profiler.hpp"

namespace morvex::common::detail {

log_flusher::log_flusher(std::weak_ptr<spdlog::logger> logger, std::chrono::milliseconds interval)
    : logger_(std::move(logger)), interval_(interval), thread_([this] { run(); }) {}

log_flusher::~log_flusher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void log_flusher::run() {
    set_thread_name("log flusher");
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        lock.unlock();
        if (auto logger = logger_.lock()) {
            logger->flush();
        }
        lock.lock();
    }
}

void start_log_flusher(const std::shared_ptr<spdlog::logger>& logger) {
    // A function-local static made after the logger holder, so it is destroyed before it.
    static log_flusher flusher(logger, std::chrono::milliseconds(100));
}

}  // namespace morvex::common::detail
