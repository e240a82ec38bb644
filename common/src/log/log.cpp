#include "morvex/common/log/log.hpp"

#include <array>

#include <spdlog/logger.h>

#include "log/log_flusher.hpp"
#include "morvex/common/string/strings.hpp"

namespace morvex::common {
namespace {

// A message whose formatting waits until the logger formats its line, so that the logger's own
// error handling sees a format that does not fit its values.
struct deferred_message {
    fmt::string_view format;
    fmt::format_args args;
};

constexpr std::int32_t highest_known_severity = 4;

bool is_known(std::int32_t code) { return code >= 0 && code <= highest_known_severity; }

}  // namespace
}  // namespace morvex::common

template <>
struct fmt::formatter<morvex::common::deferred_message> {
    constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
    auto format(const morvex::common::deferred_message& message, format_context& ctx) const {
        return fmt::vformat_to(ctx.out(), message.format, message.args);
    }
};

namespace morvex::common {

std::shared_ptr<spdlog::logger>& get_logger() {
    static std::shared_ptr<spdlog::logger> logger;
    return logger;
}

namespace detail {

bool should_log(severity_level severity) noexcept {
    const spdlog::logger* logger = get_logger().get();
    if (logger == nullptr) {
        return false;
    }
    const auto code = static_cast<std::int32_t>(severity);
    return logger->should_log(is_known(code) ? static_cast<spdlog::level::level_enum>(code) : spdlog::level::warn);
}

std::string cut_source_path(std::string_view file) {
    static constexpr std::array<const char*, 3> source_roots{"/morvex/src/", "/sw-morvex/src/",
                                                             "/_deps/morvex-view-src/"};
    // Generic form: "/" as separator, each run of separators reduced to one.
    std::string path;
    path.reserve(file.size());
    for (char c : file) {
        if (c != '/' || path.empty() || path.back() != '/') {
            path.push_back(c);
        }
    }
    for (const char* root : source_roots) {
        path = after_last(path, root);
    }
    // A path relative to the build directory ("../../common/src/x.cpp") is named from the root.
    std::string_view rest = path;
    while (rest.starts_with("./") || rest.starts_with("../")) {
        rest.remove_prefix(rest.find('/') + 1);
    }
    return std::string(rest);
}

void write(severity_level severity, fmt::string_view format, fmt::format_args args) {
    spdlog::logger* logger = get_logger().get();
    if (logger == nullptr) {
        return;
    }
    const auto code = static_cast<std::int32_t>(severity);
    auto level = static_cast<spdlog::level::level_enum>(code);
    if (!is_known(code)) {
        logger->log(spdlog::level::warn, "unknown severity level({}) using WARNING as fallback", code);
        level = spdlog::level::warn;
    }
    logger->log(level, "{}", deferred_message{format, args});
    note_log_written();
}

}  // namespace detail
}  // namespace morvex::common
