#pragma once

// The one way every component writes a log line: MORVEX_LOG(info, "text ({})", value).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <fmt/chrono.h>
#include <spdlog/logger.h>

#include "morvex/common/log/severity.hpp"

namespace morvex::common {

// The process logger; empty until the log set-up stores one.
std::shared_ptr<spdlog::logger>& get_logger();

namespace detail {
// The source path below the source root, as the log line prints it.
std::string cut_source_path(const std::string& file);
// The logger level for a severity; logs the fallback line for an unknown severity.
spdlog::level::level_enum level_for(spdlog::logger& logger, severity_level severity);
}  // namespace detail

// Writes one line: format starts with "[LOC] {}#L{} [MSG] ", whose placeholders take the cut
// source path and the line. Does nothing while no logger exists.
template <typename... Args>
void log(severity_level severity, const std::string& file, std::uint64_t line, const std::string& format,
         Args&&... args) {
    spdlog::logger* logger = get_logger().get();
    if (logger == nullptr) {
        return;
    }
    const auto level = detail::level_for(*logger, severity);
    logger->log(level, fmt::runtime(format), detail::cut_source_path(file), line, std::forward<Args>(args)...);
}

}  // namespace morvex::common

#define MORVEX_LOG(severity, format, ...)                                                          \
    ::morvex::common::log(::morvex::common::severity_level::severity, __FILE__,                    \
                          static_cast<std::uint64_t>(__LINE__), "[LOC] {}#L{} [MSG] " format     \
                          __VA_OPT__(, ) __VA_ARGS__)
