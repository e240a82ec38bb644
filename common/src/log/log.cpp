#include "morvex/common/log/log.hpp"

#include <array>

#include "morvex/common/string/strings.hpp"

namespace morvex::common {

std::shared_ptr<spdlog::logger>& get_logger() {
    static std::shared_ptr<spdlog::logger> logger;
    return logger;
}

namespace detail {

std::string cut_source_path(const std::string& file) {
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
    return path;
}

spdlog::level::level_enum level_for(spdlog::logger& logger, severity_level severity) {
    const auto code = static_cast<std::int32_t>(severity);
    if (code >= 0 && code <= 4) {
        return static_cast<spdlog::level::level_enum>(code);
    }
    logger.log(spdlog::level::warn, "unknown severity level({}) using WARNING as fallback", code);
    return spdlog::level::warn;
}

}  // namespace detail
}  // namespace morvex::common
