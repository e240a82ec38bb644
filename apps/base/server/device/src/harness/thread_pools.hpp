#pragma once

// The harness's eight single-thread pools, one per component.

#include <array>
#include <string_view>

#include <asio/thread_pool.hpp>

namespace morvex::server::device {

// The pools in creation order; each names its one thread as soon as it runs there. Destroying the
// set stops and joins the pools in the reverse order.
struct thread_pools {
    // Thread names, in the order of the members below.
    static constexpr std::array<std::string_view, 8> names{
        "veskonet thread", "usb execution thread", "usb detection thread", "vault Json thread",
        "sleep thread",    "mqtt thread",          "ws thread",            "sim thread",
    };

    thread_pools();
    thread_pools(const thread_pools&) = delete;
    thread_pools& operator=(const thread_pools&) = delete;

    asio::thread_pool veskonet{1};
    asio::thread_pool usb_execution{1};
    asio::thread_pool usb_detection{1};
    asio::thread_pool vault{1};
    asio::thread_pool sleep{1};
    asio::thread_pool mqtt{1};
    asio::thread_pool ws{1};
    asio::thread_pool sim{1};
};

}  // namespace morvex::server::device
