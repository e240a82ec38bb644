#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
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

// Whether a second task on a pool runs while a first one still runs there: never on a pool of one
// thread. The first task waits up to a second for the second one, so a pool of more threads shows
// itself however slowly its second thread starts.
class overlap_probe {
public:
    explicit overlap_probe(asio::thread_pool& pool) : second_(second_ran_.get_future()) {
        asio::post(pool, [this] {
            overlapped_.set_value(second_.wait_for(std::chrono::seconds(1)) == std::future_status::ready);
        });
        asio::post(pool, [this] { second_ran_.set_value(); });
    }
    overlap_probe(const overlap_probe&) = delete;
    overlap_probe& operator=(const overlap_probe&) = delete;
    ~overlap_probe() { second_.wait(); }  // both tasks are done before their promises go away

    bool overlapped() { return result_.get(); }

private:
    std::promise<void> second_ran_;
    std::shared_future<void> second_;
    std::promise<bool> overlapped_;
    std::future<bool> result_ = overlapped_.get_future();
};

TEST(thread_pools, each_pool_has_one_thread) {
    thread_pools pools;
    asio::thread_pool* const all[] = {
        &pools.veskonet, &pools.usb_execution, &pools.usb_detection, &pools.vault, &pools.sleep, &pools.mqtt, &pools.ws,
        &pools.sim};
    // All at once, so the test waits one second in all.
    std::vector<std::unique_ptr<overlap_probe>> probes;
    for (auto* pool : all) {
        probes.push_back(std::make_unique<overlap_probe>(*pool));
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
        EXPECT_FALSE(probes[i]->overlapped()) << thread_pools::names[i];
    }
}

TEST(thread_pools, joining_waits_for_posted_work) {
    thread_pools pools;
    int done = 0;
    asio::post(pools.sim, [&done] { done = 1; });
    pools.sim.join();
    EXPECT_EQ(done, 1);
}

}  // namespace
