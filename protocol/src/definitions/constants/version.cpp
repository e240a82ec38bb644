#include "morvex/protocol/definitions/constants/version.hpp"

#ifndef MORVEX_GIT_HASH
#define MORVEX_GIT_HASH "00000000"
#endif
#ifndef MORVEX_GIT_BRANCH
#define MORVEX_GIT_BRANCH ""
#endif
#ifndef MORVEX_GIT_DESCRIBE
#define MORVEX_GIT_DESCRIBE "v3.8.0-r7"
#endif
#ifndef MORVEX_BUILD_TIME
#define MORVEX_BUILD_TIME "2026-10-09T01:26:15Z"
#endif

namespace morvex::version {

const std::string project_name = "morvex-utilities";
const std::string project_version = "3.8.0.0";
const std::string git_branch = MORVEX_GIT_BRANCH;
const std::string git_tag = "v3.8.0-r7";
const std::string git_hash = MORVEX_GIT_HASH;
const std::string git_describe = MORVEX_GIT_DESCRIBE;
const std::string build_time = MORVEX_BUILD_TIME;
// Defined after its parts, so within this file they are built first.
const std::string version_string = project_version + "|" + git_tag;

}  // namespace morvex::version
