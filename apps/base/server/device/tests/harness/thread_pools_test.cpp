#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <string>
#include <vector>

#include <asio/post.hpp>

#include "harness/thread_pools.hpp"

namespace {

using morvex::server::device::thread_pools;

std::string current_thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Work posted after creation runs behind the naming task on the pool's one thread.
std::string name_seen_on(asio::thread_pool& pool) {
    std::promise<std::string> seen;
    asio::post(pool, [&seen] { seen.set_value(current_thread_name()); });
    return seen.get_future().get();
}

TEST(thread_pools, each_pool_names_its_thread_as_the_system_shows_it) {
    thread_pools pools;
    asio::thread_pool* const in_order[] = {&pools.veskonet, &pools.usb_execution, &pools.usb_detection, &pools.vault,
                                           &pools.sleep,    &pools.mqtt,          &pools.ws,            &pools.sim};
    const std::vector<std::string> expected{"veskonet thread", "usb execution t", "usb detection t", "vault Json thre",
                                            "sleep thread",    "mqtt thread",     "ws thread",       "sim thread"};
    std::vector<std::string> seen;
    for (auto* pool : in_order) {
        seen.push_back(name_seen_on(*pool));
    }
    EXPECT_EQ(seen, expected);
}

TEST(thread_pools, each_pool_has_one_thread) {
    thread_pools pools;
    // Two tasks on one pool see the same thread.
    std::promise<pthread_t> first;
    std::promise<pthread_t> second;
    asio::post(pools.vault, [&] { first.set_value(pthread_self()); });
    asio::post(pools.vault, [&] { second.set_value(pthread_self()); });
    EXPECT_TRUE(pthread_equal(first.get_future().get(), second.get_future().get()));
}

TEST(thread_pools, joining_waits_for_posted_work) {
    thread_pools pools;
    int done = 0;
    asio::post(pools.sim, [&done] { done = 1; });
    pools.sim.join();
    EXPECT_EQ(done, 1);
}

}  // namespace
