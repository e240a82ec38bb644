/*
 * Checks threadsafe, which pairs a value with a mutex and a name. It offers get and set for map
 * keys, lock for scoped access, with for running a callable under the lock and returning its
 * result, and copy for a snapshot. The last test drives all of these from four threads and checks
 * that no increment is lost.
 */
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "morvex/common/threadsafe.hpp"

namespace {

using morvex::common::threadsafe;

TEST(threadsafe, map_get_and_set) {
    threadsafe<std::map<std::string, std::size_t>> counts({{"a", 1}}, "vault model counts");
    EXPECT_EQ(counts.name(), "vault model counts");
    EXPECT_EQ(counts.get("a"), 1u);
    // A missing key gives a value-initialized result, zero here and an empty string below. The
    // lock check on the next line shows that get inserted no entry.
    EXPECT_EQ(counts.get("absent"), 0u);
    EXPECT_EQ(counts.lock()->count("absent"), 0u);  // get adds no entry
    counts.set("a", 5);
    counts.set("b", 2);
    EXPECT_EQ(counts.copy(), (std::map<std::string, std::size_t>{{"a", 5}, {"b", 2}}));

    const threadsafe<std::map<std::string, std::string>> models({{"S1", "VCP-X"}}, "vault serial models");
    EXPECT_EQ(models.get("S1"), "VCP-X");
    EXPECT_EQ(models.get("S2"), "");
}

TEST(threadsafe, locked_access_to_a_json_store) {
    threadsafe<nlohmann::json> store(nlohmann::json::object(), "vault usb devices");
    {
        auto devices = store.lock();
        (*devices)["S1"] = {{"model", "VCP-X"}};
    }
    EXPECT_EQ(store.with([](const nlohmann::json& d) { return d.size(); }), 1u);
    store.with([](nlohmann::json& d) { d.erase("S1"); });
    EXPECT_TRUE(store.copy().empty());
}

// Run in the ThreadSanitizer build: every access below must go through the mutex.
TEST(threadsafe, concurrent_writers_and_readers_lose_no_update) {
    threadsafe<std::map<std::string, std::size_t>> counts({}, "counts");
    threadsafe<nlohmann::json> store(nlohmann::json::object(), "store");
    constexpr int threads = 4;
    constexpr int rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const std::string own = "t" + std::to_string(t);
            for (int i = 0; i < rounds; ++i) {
                counts.with([](auto& map) { ++map["shared"]; });
                // get and set take the lock separately, so this read-modify-write is exact only
                // because no other thread writes this key. The shared key, by contrast, is
                // incremented inside a single with call.
                counts.set(own, counts.get(own) + 1);  // only this thread writes its own key
                store.with([&](nlohmann::json& d) { d[own] = i; });
                const auto snapshot = store.copy();
                EXPECT_LE(snapshot.size(), static_cast<std::size_t>(threads));
                (void)counts.get("t0");
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(counts.get("shared"), static_cast<std::size_t>(threads * rounds));
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(counts.get("t" + std::to_string(t)), static_cast<std::size_t>(rounds));
        // Each thread's last write stores its final round index, rounds - 1.
        EXPECT_EQ(store.copy()["t" + std::to_string(t)], rounds - 1);
    }
}

}  // namespace
