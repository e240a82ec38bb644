/*
 * Formats the version banner from the build's version constants and logs it line by line.
 */
#include "service/banner.hpp"

#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/definitions/constants/version.hpp"

namespace morvex::server::device {

// Thirteen lines: a rule of 61 dashes, a title, ten labelled values and a closing rule of 61
// equals signs.
std::vector<std::string> banner_lines(const std::string& executable_name) {
    namespace v = ::morvex::version;
    // Release builds only; nothing builds the service in development mode.
    constexpr bool dev_mode = false;
    // The spaces after each label line the values up in one column.
    return {
        std::string(61, '-'),
        "Morvex Device Server version information",
        fmt::format("executable name: {}", executable_name),
        fmt::format("project name:    {}", v::project_name),
        fmt::format("project version: {}", v::project_version),
        fmt::format("git branch:      {}", v::git_branch),
        fmt::format("git tag:         {}", v::git_tag),
        fmt::format("git hash:        {}", v::git_hash),
        fmt::format("git describe:    {}", v::git_describe),
        fmt::format("build time:      {}", v::build_time),
        fmt::format("dev mode:        {}", dev_mode),
        fmt::format("version string:  {}", v::version_string),
        std::string(61, '='),
    };
}

// Lines are logged one by one rather than as a single message.
void log_banner(const std::string& executable_name) {
    for (const auto& line : banner_lines(executable_name)) {
        MORVEX_LOG(info, "{}", line);
    }
}

}  // namespace morvex::server::device
