#pragma once

// The version of the service and the facts of its build, as the banner and the service info
// document print them. Their values come from the build (the project's version), in version.cpp.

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

// The four parts of project_version.
extern const unsigned version_major;
extern const unsigned version_minor;
extern const unsigned version_patch;
extern const unsigned version_tweak;

}  // namespace morvex::version
