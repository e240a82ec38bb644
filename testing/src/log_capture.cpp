#include "morvex/testing/log_capture.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include "morvex/common/log/log.hpp"

namespace morvex::testing {

log_capture::log_capture(spdlog::level::level_enum level)
    : stream_(std::make_shared<std::ostringstream>()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_, true);
    logger_ = std::make_shared<spdlog::logger>("capture", sink);
    logger_->set_pattern("[%l] %v");
    logger_->set_level(level);
    previous_ = common::get_logger();
    common::get_logger() = logger_;
}

log_capture::~log_capture() { common::get_logger() = previous_; }

std::vector<std::string> log_capture::lines() const {
    // The flush takes the sink's lock, so what other threads wrote before it is seen whole.
    logger_->flush();
    std::vector<std::string> result;
    std::istringstream in(stream_->str());
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

bool log_capture::contains(const std::string& text) const {
    logger_->flush();
    return stream_->str().find(text) != std::string::npos;
}

void log_capture::clear() { stream_->str({}); }

}  // namespace morvex::testing
