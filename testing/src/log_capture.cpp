/*
 * Redirects the common logger to an in-memory spdlog sink while a log_capture lives, and the
 * destructor puts the previous logger back. Messages at the chosen level or above are formatted as
 * "[level] message" and appended to one string. Tests read that string whole, as lines or by
 * substring, or clear it.
 */
#include "morvex/testing/log_capture.hpp"

#include <mutex>
#include <sstream>

#include <spdlog/sinks/base_sink.h>

#include "morvex/common/log/log.hpp"

namespace morvex::testing {

// Keeps what is logged in memory. Readers take the sink's own lock, so a line that another
// thread is writing is never read half-way.
class log_capture::memory_sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string text() {
        const std::lock_guard lock(mutex_);
        return text_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        text_.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        // base_sink calls this with its mutex already held, which is why text and clear take that
        // same lock.
        formatter_->format(msg, formatted);
        text_.append(formatted.data(), formatted.size());
    }
    void flush_() override {}

private:
    std::string text_;
};

log_capture::log_capture(spdlog::level::level_enum level) : sink_(std::make_shared<memory_sink>()) {
    logger_ = std::make_shared<spdlog::logger>("capture", sink_);
    logger_->set_pattern("[%l] %v");
    logger_->set_level(level);
    previous_ = common::get_logger();
    // The assignment writes through the returned reference, so every later use of the common
    // logger reaches the capture.
    common::get_logger() = logger_;
}

log_capture::~log_capture() { common::get_logger() = previous_; }

std::string log_capture::text() const { return sink_->text(); }

std::vector<std::string> log_capture::lines() const {
    std::vector<std::string> result;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

bool log_capture::contains(const std::string& part) const { return text().find(part) != std::string::npos; }

void log_capture::clear() { sink_->clear(); }

}  // namespace morvex::testing
