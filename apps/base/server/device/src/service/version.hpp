#pragma once

// The version constants fixed when the service is built.

namespace morvex::server::device::version {

extern const char* const project_name;
extern const char* const project_version;
extern const char* const git_branch;
extern const char* const git_tag;
// Abbreviated commit hash of the build: eight hexadecimal digits.
extern const char* const git_hash;
extern const char* const git_describe;
// UTC time of the build, as 2026-10-09T01:26:15Z.
extern const char* const build_time;
extern const bool dev_mode;
// Project version and git tag joined by "|".
extern const char* const version_string;

}  // namespace morvex::server::device::version
