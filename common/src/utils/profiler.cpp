#include "morvex/common/utils/profiler.hpp"

#include <pthread.h>

#include <string>

namespace morvex::common {

void set_thread_name(std::string_view name) {
    // The kernel keeps 15 bytes and a terminating NUL.
    const std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace morvex::common
