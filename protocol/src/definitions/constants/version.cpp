#include "morvex/protocol/definitions/constants/version.hpp"

// The version is the project's own (project(VERSION ...) of the root CMakeLists.txt), handed to
// this file alone by protocol/CMakeLists.txt.
#if !defined(MORVEX_PROJECT_VERSION) || !defined(MORVEX_GIT_TAG) || !defined(MORVEX_VERSION_MAJOR) || \
    !defined(MORVEX_VERSION_MINOR) || !defined(MORVEX_VERSION_PATCH) || !defined(MORVEX_VERSION_TWEAK)
#error "the version comes from the build: compile this file through protocol/CMakeLists.txt"
#endif

#ifndef MORVEX_GIT_HASH
#define MORVEX_GIT_HASH "00000000"
#endif
#ifndef MORVEX_GIT_BRANCH
#define MORVEX_GIT_BRANCH ""
#endif
#ifndef MORVEX_GIT_DESCRIBE
#define MORVEX_GIT_DESCRIBE MORVEX_GIT_TAG
#endif
#ifndef MORVEX_BUILD_TIME
#define MORVEX_BUILD_TIME "2026-10-09T01:26:15Z"
#endif

namespace morvex::version {

const std::string project_name = "morvex-utilities";
const std::string project_version = MORVEX_PROJECT_VERSION;
const std::string git_branch = MORVEX_GIT_BRANCH;
const std::string git_tag = MORVEX_GIT_TAG;
const std::string git_hash = MORVEX_GIT_HASH;
const std::string git_describe = MORVEX_GIT_DESCRIBE;
const std::string build_time = MORVEX_BUILD_TIME;
// Defined after its parts, so within this file they are built first.
const std::string version_string = project_version + "|" + git_tag;

const unsigned version_major = MORVEX_VERSION_MAJOR;
const unsigned version_minor = MORVEX_VERSION_MINOR;
const unsigned version_patch = MORVEX_VERSION_PATCH;
const unsigned version_tweak = MORVEX_VERSION_TWEAK;

}  // namespace morvex::version
