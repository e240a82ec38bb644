#include "morvex/gateway/mqtt/event_loop.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/run_guarded.hpp"
#include "morvex/common/utils/profiler.hpp"

namespace morvex::gateway::mqtt {

// Outside the anonymous namespace, since event_loop::state (which has linkage) holds one.
enum class loop_phase { idle, running, stopped };

namespace {

void run_guarded(const std::function<void()>& task) {
    // Nothing may escape into asio's run, which would end the loop for every client.
    common::run_guarded("mqtt event loop: task", task);
}

// A write to a socket the broker has closed raises SIGPIPE in the writing thread (TLS writes
// go through write(2), not send with MSG_NOSIGNAL); blocked here it can never end the process.
void block_sigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

struct event_loop::state {
    explicit state(std::string name) : thread_name(std::move(name)), work(io.get_executor()) {}

    std::string thread_name;
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
    std::atomic<std::thread::id> loop_id{};
    mutable std::mutex mutex;
    std::condition_variable changed;
    loop_phase phase = loop_phase::idle;
    // Serialises the tasks that run on a caller's thread while the loop does not run.
    std::recursive_mutex inline_mutex;
    // Set on the loop's own thread when the last owner let go inside one of its tasks: the
    // thread then frees this state itself once it is done with it.
    bool orphaned = false;

    void run() {
        common::set_thread_name(thread_name);
        block_sigpipe();
        loop_id = std::this_thread::get_id();
        asio::post(io, [this] {
            std::lock_guard lock(mutex);
            if (phase == loop_phase::idle) {
                phase = loop_phase::running;
            }
            changed.notify_all();
        });
        io.run();
        finish();
    }

    void finish() {
        // Whatever was queued before the loop ended still runs (waiting callers of run_sync,
        // completions of cancelled waits); afterwards tasks run on their callers' threads.
        std::lock_guard inline_lock(inline_mutex);
        {
            std::lock_guard lock(mutex);
            phase = loop_phase::stopped;
            changed.notify_all();
        }
        io.restart();
        io.poll();
        // Thread ids are reused once a thread has ended.
        loop_id = std::thread::id();
    }
};

event_loop::event_loop(std::string thread_name) : state_(std::make_unique<state>(std::move(thread_name))) {}

event_loop::~event_loop() {
    stop();
    if (in_loop_thread() && state_->thread.joinable()) {
        // The last owner let go inside one of the loop's own tasks: the thread cannot join
        // itself, so it finishes on its own with the state it still uses, and frees it then
        // (with the waits still pending, and what they hold).
        state_->orphaned = true;
        state_->thread.detach();
        (void)state_.release();
        return;
    }
    join();
    // Completions still queued (waits cancelled after the loop ended) release what they hold
    // while the io_context is whole.
    std::lock_guard inline_lock(state_->inline_mutex);
    state_->io.restart();
    state_->io.poll();
}

bool event_loop::start() {
    std::unique_lock lock(state_->mutex);
    if (state_->phase == loop_phase::stopped) {
        return false;
    }
    if (!state_->thread.joinable()) {
        state_->thread = std::thread([loop_state = state_.get()] {
            loop_state->run();
            if (loop_state->orphaned) {
                delete loop_state;
            }
        });
    }
    state_->changed.wait(lock, [this] { return state_->phase != loop_phase::idle; });
    return state_->phase == loop_phase::running;
}

void event_loop::stop() {
    std::lock_guard lock(state_->mutex);
    state_->work.reset();
    if (state_->thread.joinable()) {
        // Once the loop has ended it runs what is still queued (a waiting caller's task, a
        // publication holding its client); a stop repeated then, by an owner letting go, would
        // end that last run half-way and leave the rest queued for ever.
        if (state_->phase != loop_phase::stopped) {
            state_->io.stop();
        }
    } else {
        state_->phase = loop_phase::stopped;
    }
}

void event_loop::join() {
    if (state_->thread.joinable() && !in_loop_thread()) {
        state_->thread.join();
    }
}

bool event_loop::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->phase == loop_phase::running;
}

bool event_loop::in_loop_thread() const { return state_->loop_id.load() == std::this_thread::get_id(); }

void event_loop::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->phase != loop_phase::stopped) {
            asio::post(state_->io, [task = std::move(task)] { run_guarded(task); });
            return;
        }
    }
    std::lock_guard inline_lock(state_->inline_mutex);
    run_guarded(task);
}

void event_loop::run_sync(const std::function<void()>& task) {
    if (!in_loop_thread()) {
        std::unique_lock lock(state_->mutex);
        if (state_->phase == loop_phase::running) {
            std::promise<void> done;
            auto finished = done.get_future();
            asio::post(state_->io, [&task, &done] {
                run_guarded(task);
                done.set_value();
            });
            lock.unlock();
            finished.wait();
            return;
        }
    }
    std::lock_guard inline_lock(state_->inline_mutex);
    run_guarded(task);
}

asio::io_context& event_loop::context() { return state_->io; }

}  // namespace morvex::gateway::mqtt
