/*
 * Test helpers for the MQTT client tests. timed_log swaps the process logger for one that records
 * each formatted line with a steady-clock time and puts the old logger back when destroyed.
 * running_loop starts an event loop and stops and joins it at scope end. make_initialized_client
 * builds and inits a client, connected_client also starts it and waits for a connection, and
 * wait_until polls a condition.
 */
#include "mqtt/client/client_fixture.hpp"

#include <spdlog/sinks/base_sink.h>

#include "morvex/common/log/log.hpp"
#include "morvex/testing/eventually.hpp"

namespace morvex::gateway::mqtt::testing {

// The sink and the timed_log share this store; the mutex guards lines between appends and copies.
struct timed_log::store {
    mutable std::mutex mutex;
    std::vector<timed_line> lines;
};

namespace {

class recording_sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit recording_sink(std::shared_ptr<timed_log::store> store) : store_(std::move(store)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        std::string text(formatted.data(), formatted.size());
        // Drops the line ending the formatter adds, so tests can match on line ends.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // "[level] [LOC] file#Lline [MSG] message" becomes "[level] message".
        const auto location = text.find("[LOC] ");
        const auto message_start = text.find("[MSG] ");
        if (location != std::string::npos && message_start != std::string::npos && location < message_start) {
            // Example: in "[info] [LOC] f#L9 [MSG] hi", "[LOC] " is at 7 and "[MSG] " at 18, so
            // erase(7, 17) leaves "[info] hi".
            text.erase(location, message_start + 6 - location);
        }
        std::lock_guard lock(store_->mutex);
        store_->lines.push_back({std::chrono::steady_clock::now(), std::move(text)});
    }
    void flush_() override {}

private:
    std::shared_ptr<timed_log::store> store_;
};

}  // namespace

timed_log::timed_log() : store_(std::make_shared<store>()) {
    auto logger = std::make_shared<spdlog::logger>("timed", std::make_shared<recording_sink>(store_));
    // Yields the "[warning] ..." prefix that the tests match on.
    logger->set_pattern("[%l] %v");
    logger->set_level(spdlog::level::trace);
    // Kept so the destructor can put it back.
    previous_ = common::get_logger();
    common::get_logger() = logger;
}

timed_log::~timed_log() { common::get_logger() = previous_; }

std::vector<timed_line> timed_log::lines() const {
    std::lock_guard lock(store_->mutex);
    // Returns a copy, so callers read it without holding the lock.
    return store_->lines;
}

std::vector<timed_line> timed_log::lines_containing(const std::string& text) const {
    std::vector<timed_line> found;
    // lines() returns a copy, so moving its entries out is harmless.
    for (auto& line : lines()) {
        if (line.text.find(text) != std::string::npos) {
            found.push_back(std::move(line));
        }
    }
    return found;
}

running_loop::running_loop() { loop->start(); }

running_loop::~running_loop() {
    loop->stop();
    loop->join();
}

std::shared_ptr<client> make_initialized_client(const std::shared_ptr<event_loop>& loop,
                                                const client_settings& settings) {
    auto made = std::make_shared<client>(settings.name, settings.host, settings.port, settings.ssl,
                                         settings.username, settings.password);
    const bool ok = made->init(loop, settings.version, settings.clean_session, settings.keep_alive,
                               settings.reconnect_enable, settings.reconnect_min_delay, settings.reconnect_max_delay,
                               settings.on_connect, settings.on_disconnect, settings.on_message);
    return ok ? made : nullptr;
}

std::shared_ptr<client> connected_client(const std::shared_ptr<event_loop>& loop, const client_settings& settings) {
    auto made = make_initialized_client(loop, settings);
    if (!made || !made->start()) {
        return nullptr;
    }
    // On timeout the client is stopped before the nullptr is returned, so it makes no further
    // attempt.
    if (!wait_until([&] { return made->connected(); })) {
        made->stop();
        return nullptr;
    }
    return made;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    // Checks the condition every 5 ms until it holds or the timeout passes.
    return ::morvex::testing::eventually(condition, timeout, std::chrono::milliseconds(5));
}

}  // namespace morvex::gateway::mqtt::testing
