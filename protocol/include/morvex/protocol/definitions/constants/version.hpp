#pragma once

// The version of the service and the facts of its build, as the banner and the service info
// document print them.

#include <string>

namespace morvex::version {

extern const std::string project_name;
extern const std::string project_version;
extern const std::string git_branch;
extern const std::string git_tag;
extern const std::string git_hash;
extern const std::string git_describe;
extern const std::string build_time;
// project_version, "|" and git_tag.
extern const std::string version_string;

inline constexpr unsigned version_major = 3;
inline constexpr unsigned version_minor = 8;
inline constexpr unsigned version_patch = 0;
inline constexpr unsigned version_tweak = 0;

}  // namespace morvex::version
