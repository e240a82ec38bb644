/*
 * Runs two reader threads against the vault manager while a single-thread pool runs the add,
 * update and remove events the test posts. The readers keep copying every store, extracting
 * measurements and replaying the connect callbacks. A marker posted after the last event tells the
 * test when everything has run. Only then do the readers stop, and the test checks the surviving
 * stores and how many MQTT topics the recorder saw.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "morvex/gateway/vault/json/measurement.hpp"
#include "vault/vault_fixture.hpp"

namespace {

using morvex::gateway::vault::manager;
using morvex::gateway::vault::testing::json;
using morvex::gateway::vault::testing::recorder;

// Readers copy the stores and extract measurements while the vault thread adds, updates and
// removes devices; run under ThreadSanitizer this shows the getters race with nothing.
TEST(vault_concurrency, getters_copy_while_events_stream_in) {
    // With a single thread, the manager's events run one at a time, in the order they were posted.
    asio::thread_pool vault_thread(1);
    recorder record;
    auto vault = std::make_shared<manager>(vault_thread.get_executor(), "morvex-device-service", json::object());
    ASSERT_TRUE(vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, record.mqtt_handle(),
                                 record.ws_handle()));
    const std::vector<std::string> channels{"temperature", "relative_humidity"};
    std::atomic<bool> done{false};
    std::atomic<std::size_t> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        // Each pass takes its own copy of the usb store, so the measurement count must match that
        // copy whatever event runs meanwhile.
        readers.emplace_back([&] {
            while (!done) {
                const auto devices = vault->usb_devices();
                const auto entries = morvex::gateway::vault::get_measurements(devices);
                EXPECT_EQ(entries.size(), devices.size());
                (void)vault->exhaustive_usb_devices();
                (void)vault->usb_products();
                (void)vault->lumivane_devices();
                std::vector<json> replayed;
                vault->process_on_ws_client_connected_callbacks([&](const json& m) { replayed.push_back(m); });
                ++reads;
            }
        });
    }
    constexpr int devices = 8;
    constexpr int passes = 200;
    for (int d = 0; d < devices; ++d) {
        const auto serial = "S" + std::to_string(d);
        // Even serials go on the usb tag and odd ones on the hub tag, so removing the usb ones
        // later leaves four devices.
        vault->add_device(serial, d % 2 == 0 ? "usbvesko" : "veskonet:H1", "M",
                          morvex::gateway::vault::testing::device_document(serial, "M", channels), json::object(),
                          morvex::gateway::vault::testing::exhaustive_document(serial, "M", channels), json::object());
    }
    for (int p = 0; p < passes; ++p) {
        for (int d = 0; d < devices; ++d) {
            const auto patch = morvex::gateway::vault::testing::magnitude_patch(channels, p);
            vault->update_device("S" + std::to_string(d), d % 2 == 0 ? "usbvesko" : "veskonet:H1", patch, patch);
        }
    }
    for (int d = 0; d < devices; d += 2) {
        vault->remove_device("S" + std::to_string(d), "usbvesko");
    }
    // Waits, bounded, until every posted event has run.
    std::atomic<bool> drained{false};
    // The pool's only thread reaches this flag after the events posted before it, so a set flag
    // means the queue has drained.
    asio::post(vault_thread, [&] { drained = true; });
    for (int i = 0; i < 6000 && !drained; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The readers stop only after the drain, so their reads overlap every event.
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    vault_thread.join();
    ASSERT_TRUE(drained);
    EXPECT_GT(reads.load(), 0U);
    EXPECT_EQ(vault->usb_devices(), json::object());
    const auto lumivane = vault->lumivane_devices();
    ASSERT_EQ(lumivane.size(), devices / 2);
    // Each pass p is expected to leave magnitude p, so after 200 passes S1 holds 199.
    EXPECT_EQ(lumivane["S1"]["channels"]["temperature"]["value"]["magnitude"], passes - 1);
    // Each add publishes three topics, each update one and each removal one: 8 × 3 + 8 × 200 + 4 =
    // 1628.
    EXPECT_EQ(record.topics().size(), devices * 3 + devices * passes + devices / 2);
}

}  // namespace
