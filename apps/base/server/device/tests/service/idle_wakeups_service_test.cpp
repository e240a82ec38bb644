// The real service on its defaults, left idle: its threads wake for the work there is (the two
// simulated devices' emissions) and not for timers with nothing to do.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "morvex/testing/proc_tasks.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using namespace std::chrono_literals;

// Context switches (voluntary and not) of every thread of the process, by name. Each wake-up of
// a thread ends in one switch.
std::map<std::string, long> switches_by_thread(pid_t pid) {
    std::map<std::string, long> switches;
    for (const auto& [name, usage] : threads_of(pid)) {
        switches[name] = usage.switches();
    }
    return switches;
}

TEST(idle_wakeups_service, an_idle_service_on_its_defaults_wakes_only_for_its_emissions) {
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    // Past the start-up, whose first ticks and replies are no idle work.
    std::this_thread::sleep_for(1s);
    const auto before = switches_by_thread(service.pid());
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    const auto after = switches_by_thread(service.pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Per second, at most: the sim thread emits 40 times a second on the defaults (2 devices);
    // the others have nothing to do with no sensor, no hub and no client (their timers would
    // wake them 10 to 40 times a second). The bounds leave room for preemption under load and
    // sanitizers.
    const std::map<std::string, double> bounds{
        {"sim thread", 120.0}, {"usb execution t", 5.0}, {"sleep thread", 5.0}, {"ws thread", 5.0}};
    for (const auto& [name, bound] : bounds) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(before.count(name) != 0 && after.count(name) != 0);
        const double rate = static_cast<double>(after.at(name) - before.at(name)) / seconds;
        EXPECT_LE(rate, bound);
    }
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0) << service.output();
}

}  // namespace
