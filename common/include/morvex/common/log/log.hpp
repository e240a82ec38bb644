#pragma once

// The one way every component writes a log line: MORVEX_LOG(info, "text ({})", value).
//
// Nearly every source file includes this header, so it stays light: the logger itself is only
// declared here and is reached from common/src/log. The level is tested before anything is
// formatted, and the format of every MORVEX_LOG is checked against its values at compile time.
// Files that log durations include <fmt/chrono.h> themselves.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "morvex/common/log/severity.hpp"

namespace spdlog {
class logger;
}  // namespace spdlog

namespace morvex::common {

// The process logger; empty until the log set-up stores one.
std::shared_ptr<spdlog::logger>& get_logger();

namespace detail {

// Whether a line of this severity would be written now: a logger exists and its level admits the
// severity (an unknown severity counts as warning). Formats nothing.
bool should_log(severity_level severity) noexcept;

// The source path below the source root, as the log line prints it.
std::string cut_source_path(std::string_view file);

// Hands one message to the logger; args hold the cut path, the line, then the message's values.
// Formatting errors are the logger's to report: they never reach the caller.
void write(severity_level severity, fmt::string_view format, fmt::format_args args);

template <typename... Args>
void write_with_location(severity_level severity, std::string_view file, std::uint64_t line,
                         fmt::string_view format, const Args&... args) {
    const std::string path = cut_source_path(file);
    write(severity, format, fmt::make_format_args(path, line, args...));
}

// The format of a MORVEX_LOG line: the location's two placeholders, then the message's.
template <typename... Args>
using location_format = fmt::format_string<std::string, std::uint64_t, Args...>;

// What MORVEX_LOG calls: the same as log, with the format checked at compile time.
template <typename... Args>
void log_checked(severity_level severity, const char* file, std::uint64_t line, location_format<Args...> format,
                 Args&&... args) {
    if (!should_log(severity)) {
        return;
    }
    write_with_location(severity, file, line, fmt::string_view(format), args...);
}

}  // namespace detail

// Writes one line: format starts with "[LOC] {}#L{} [MSG] ", whose placeholders take the cut
// source path and the line. Does nothing while no logger exists or its level drops the line.
template <typename... Args>
void log(severity_level severity, const std::string& file, std::uint64_t line, const std::string& format,
         Args&&... args) {
    if (!detail::should_log(severity)) {
        return;
    }
    detail::write_with_location(severity, file, line, format, args...);
}

}  // namespace morvex::common

#define MORVEX_LOG(severity, format, ...)                                                          \
    ::morvex::common::detail::log_checked(::morvex::common::severity_level::severity, __FILE__,    \
                                          static_cast<std::uint64_t>(__LINE__),                    \
                                          "[LOC] {}#L{} [MSG] " format __VA_OPT__(, ) __VA_ARGS__)
