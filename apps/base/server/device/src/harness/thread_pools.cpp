/*
 * Builds the eight single-thread pools and names each pool's thread from the names table.
 */
#include "harness/thread_pools.hpp"

#include <asio/post.hpp>

#include "morvex/common/utils/profiler.hpp"

namespace morvex::server::device {

thread_pools::thread_pools() {
    asio::thread_pool* const pools[] = {&veskonet, &usb_execution, &usb_detection, &vault,
                                        &sleep,    &mqtt,          &ws,            &sim};
    static_assert(std::size(pools) == names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each naming task is the first work posted to its pool. The static_assert checks only the
        // count, so the array order must match names by hand.
        asio::post(*pools[i], [name = names[i]] { common::set_thread_name(name); });
    }
}

}  // namespace morvex::server::device
