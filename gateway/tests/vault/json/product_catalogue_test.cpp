/*
 * Checks that product_catalogue hands out the product definitions as a separate copy on each call,
 * including from many threads at once. It also tests the built_once_copy template with counting
 * build functions. Each build function gets its own instantiation, and so its own held document
 * and its own atomic counter. That lets a test prove how many builds ran: one for plain and
 * contended use, and one failed plus one successful attempt when a build throws.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/json/product_catalogue.hpp"
#include "morvex/gateway/vault/json/product_definitions.hpp"
#include "vault/json/built_once.hpp"

namespace morvex::gateway::vault {
namespace {

// Documents handed out by the shared catalogue from many threads at once.
std::vector<nlohmann::json> concurrent_copies(nlohmann::json (*get)(), std::size_t threads) {
    // The latch counts down once per thread, so no thread calls get until every thread has
    // started. Each thread writes only its own slot of copies, and joining every worker before
    // returning makes those writes visible and keeps the captured references alive.
    std::vector<nlohmann::json> copies(threads);
    std::latch start(static_cast<std::ptrdiff_t>(threads));
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            copies[i] = get();
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    return copies;
}

TEST(product_catalogue, is_the_catalogue_and_every_copy_is_the_callers_own) {
    auto first = product_catalogue();
    EXPECT_EQ(first, product_definitions());
    // The catalogue holds the single key products, with 150 entries.
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first.at("products").size(), 150U);

    // Erasing, changing and adding in the first copy must leave the next copy equal to the
    // definitions, which shows the two do not share storage.
    first["products"].erase("USB-ZOR40");
    first["products"]["CUW380"]["info"]["name"] = "changed";
    first["products"]["added"] = nlohmann::json::object();
    const auto second = product_catalogue();
    EXPECT_EQ(second, product_definitions());
    EXPECT_NE(second, first);
}

TEST(product_catalogue, threads_asking_at_once_all_get_the_catalogue) {
    const auto expected = product_definitions();
    for (const auto& copy : concurrent_copies(&product_catalogue, 8)) {
        EXPECT_EQ(copy, expected);
    }
}

// The once-built holder, driven by counting stand-ins for the catalogue builder. Each stand-in
// has its own held document.
std::atomic<int> counted_builds{0};
nlohmann::json counted_build() {
    // The counter is global and shared across tests, so the count of 1 below holds only while this
    // build function is used by that one test.
    ++counted_builds;
    return {{"products", {{"one", {{"model", "one/v1"}}}}}};
}

TEST(built_once_copy, builds_once_and_hands_out_independent_copies) {
    auto first = definitions::built_once_copy<&counted_build>();
    first["products"]["two"] = 2;
    // second is taken after first was changed, so its lacking two shows the held document was
    // copied out rather than handed out.
    const auto second = definitions::built_once_copy<&counted_build>();
    EXPECT_EQ(second, (nlohmann::json{{"products", {{"one", {{"model", "one/v1"}}}}}}));
    EXPECT_EQ(counted_builds.load(), 1);
}

std::atomic<int> flaky_attempts{0};
nlohmann::json flaky_build() {
    if (++flaky_attempts == 1) {
        throw std::runtime_error("first build fails");
    }
    return {{"products", nlohmann::json::object()}};
}

TEST(built_once_copy, a_build_that_throws_holds_nothing_and_is_tried_again) {
    // The first call throws and stores nothing, the second builds and holds, and the third uses
    // what was held, so attempts end at 2.
    EXPECT_THROW(definitions::built_once_copy<&flaky_build>(), std::runtime_error);
    EXPECT_EQ(definitions::built_once_copy<&flaky_build>(), (nlohmann::json{{"products", nlohmann::json::object()}}));
    EXPECT_EQ(definitions::built_once_copy<&flaky_build>(), (nlohmann::json{{"products", nlohmann::json::object()}}));
    EXPECT_EQ(flaky_attempts.load(), 2);
}

std::atomic<int> contended_builds{0};
nlohmann::json contended_build() {
    ++contended_builds;
    // Long enough for the other threads to arrive while the build runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return {{"products", {{"one", 1}}}};
}

TEST(built_once_copy, threads_arriving_together_wait_for_one_build) {
    // Sixteen threads start together while the single build sleeps, so all but one wait on it, and
    // still only one build is counted.
    const auto copies = concurrent_copies(&definitions::built_once_copy<&contended_build>, 16);
    EXPECT_EQ(contended_builds.load(), 1);
    for (const auto& copy : copies) {
        EXPECT_EQ(copy, (nlohmann::json{{"products", {{"one", 1}}}}));
    }
}

std::atomic<int> contended_flaky_attempts{0};
nlohmann::json contended_flaky_build() {
    if (++contended_flaky_attempts == 1) {
        // Only the first attempt sleeps before throwing, so the other threads are already waiting
        // when it fails, and one of them retries.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        throw std::runtime_error("first build fails");
    }
    return {{"products", {{"two", 2}}}};
}

// Waiting callers of a build that throws: one of them builds again, the rest get its result.
TEST(built_once_copy, a_failed_build_under_contention_is_retried_once_by_a_waiting_caller) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer replaces the static-initialisation guard with its own, which leaves the
    // waiters of an aborted initialisation asleep for good; the C++ runtime's guard wakes them.
    GTEST_SKIP() << "the ThreadSanitizer guard does not wake waiters after a throwing initialiser";
#endif
    constexpr std::size_t threads = 8;
    std::vector<int> outcome(threads, 0);  // 1 copy received, 2 exception
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                // 3 marks a copy with the wrong content. It counts as neither outcome, so the two
                // counts below would catch it.
                outcome[i] = definitions::built_once_copy<&contended_flaky_build>() ==
                                     nlohmann::json{{"products", {{"two", 2}}}}
                                 ? 1
                                 : 3;
            } catch (const std::runtime_error&) {
                outcome[i] = 2;
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Exactly one thread sees the exception, and the other seven get the retried document.
    EXPECT_EQ(contended_flaky_attempts.load(), 2);
    EXPECT_EQ(std::count(outcome.begin(), outcome.end(), 2), 1);
    EXPECT_EQ(std::count(outcome.begin(), outcome.end(), 1), static_cast<long>(threads) - 1);
}

}  // namespace
}  // namespace morvex::gateway::vault
