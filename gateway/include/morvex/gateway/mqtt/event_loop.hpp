#pragma once

// The one event loop on which every MQTT broker client does its network work: one thread, named,
// running an io_context that watches the clients' sockets and timers. The broker library is
// driven from here in its non-threaded mode, so it never starts a thread of its own.

#include <functional>
#include <memory>
#include <string>

namespace asio {
class io_context;
}  // namespace asio

namespace morvex::gateway::mqtt {

// Made with std::make_shared and shared by the manager and its clients; every client keeps a
// share of it, so the loop outlives the clients that use it.
class event_loop : public std::enable_shared_from_this<event_loop> {
public:
    static constexpr const char* default_thread_name = "mqtt event loop";

    explicit event_loop(std::string thread_name = default_thread_name);
    // Stops the loop and joins its thread.
    ~event_loop();
    event_loop(const event_loop&) = delete;
    event_loop& operator=(const event_loop&) = delete;

    // Starts the thread and returns once the loop runs; true also when it already runs. A loop
    // that was stopped is not started again (false).
    bool start();
    // Makes the loop end after the handler it is running; returns at once. Safe to repeat: what
    // was queued before the end still runs on the loop's thread before it ends, however often
    // and from wherever stop comes meanwhile.
    void stop();
    // Waits for the thread to end (after stop); nothing when it never started.
    void join();

    bool running() const;
    // True on the loop's own thread.
    bool in_loop_thread() const;

    // Queues a task for the loop's thread; an exception from it is caught and logged.
    void post(std::function<void()> task);
    // Runs the task on the loop's thread and waits for it. Runs it at once on the caller's
    // thread when that is the loop's thread or when the loop does not run (no other thread then
    // touches what the loop owns). Never call it while holding something the loop waits for.
    void run_sync(const std::function<void()>& task);

    // The io_context the clients' sockets and timers are made on.
    asio::io_context& context();

private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace morvex::gateway::mqtt
