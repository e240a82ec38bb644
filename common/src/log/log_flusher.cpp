#include "log/log_flusher.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "morvex/common/utils/profiler.hpp"

namespace morvex::common::detail {
namespace {

// What writers and the flusher share. Made once and never destroyed, so that a line written
// while the process exits never reaches a destroyed mutex.
struct flush_signal {
    std::atomic<bool> written{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
};

flush_signal& signal() {
    static auto* shared = new flush_signal;
    return *shared;
}

}  // namespace

void note_log_written() noexcept {
    auto& s = signal();
    if (!s.written.exchange(true, std::memory_order_acq_rel)) {
        // Taken so that the wake cannot fall between the flusher's check and its wait.
        std::lock_guard lock(s.mutex);
        s.wake.notify_one();
    }
}

log_flusher::log_flusher(std::weak_ptr<spdlog::logger> logger, std::chrono::milliseconds interval)
    : logger_(std::move(logger)), interval_(interval), thread_([this] { run(); }) {}

log_flusher::~log_flusher() {
    auto& s = signal();
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    thread_.join();
}

void log_flusher::run() {
    set_thread_name("log flusher");
    auto& s = signal();
    std::unique_lock lock(s.mutex);
    while (true) {
        s.wake.wait(lock, [&] { return s.stopping || s.written.load(std::memory_order_acquire); });
        if (s.stopping) {
            return;
        }
        // Lines come in bursts: one flush an interval at most.
        if (s.wake.wait_for(lock, interval_, [&] { return s.stopping; })) {
            return;
        }
        s.written.store(false, std::memory_order_release);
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
