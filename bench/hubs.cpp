// The hub road's cost: the hub manager and the vault of one process serving emulated hubs
// (the emulator is another process, so its work is not counted), as CPU seconds per second
// ("cores"; 1.0 is one core kept busy) with the log volume per second at the default level and
// the device patches handed to the vault per second (32 devices every 30 ms make 1,067); and the
// memory left after 1,000 connect and drop cycles of one hub.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/device/veskonet/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/hub_emulator.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/temp_directory.hpp"
#include "process_usage.hpp"

namespace {

using morvex::bench::process_cpu_seconds;
using morvex::bench::resident_kib;
using nlohmann::json;
using std::chrono::milliseconds;

// Builds the emulator's configuration as JSON text: hubs entries, each with devices attached
// devices of four chips and four values. Serials carry both indices with zero padding, e.g. hub 3,
// device 7 gives "D030007" on hub "HUB0003"; in the largest case (16, 64) every serial stays
// distinct.
std::string hubs_config(long hubs, long devices) {
    json list = json::array();
    for (long h = 0; h < hubs; ++h) {
        json attached = json::array();
        for (long d = 0; d < devices; ++d) {
            attached.push_back({{"serial", fmt::format("D{:02}{:04}", h, d)},
                                {"name", "USB-KVN280"},
                                {"chips", {90, 91, 176, 177}},
                                {"values", {{26, 0, 412.0}, {26, 0, 415.0}, {1, 0, 22.5}, {4, 0, 41.0}}}});
        }
        // The id "h<h>" is the key that emulator.tcp_port looks up below, so both formats must
        // stay the same.
        list.push_back({{"id", fmt::format("h{}", h)}, {"serial", fmt::format("HUB{:04}", h)}, {"devices", attached}});
    }
    return json{{"hubs", list}}.dump();
}

// Arguments are the number of hubs and the devices per hub; everything before the measured loop is
// setup and warm-up.
void served_hubs(benchmark::State& state) {
    const long hubs = state.range(0);
    const long devices = state.range(1);
    morvex::testing::hub_emulator emulator(hubs_config(hubs, devices));
    morvex::testing::temp_directory home;
    // Points HOME at the temporary directory for the rest of the process, so anything looked up
    // under HOME lands there and is removed with it.
    setenv("HOME", home.path().c_str(), 1);
    // Captures lines at info level; their sizes make the log_bytes_per_s figure.
    morvex::testing::log_capture log(spdlog::level::info);
    // One thread for the hub manager and one for the vault, so each side's work runs on its own
    // thread.
    asio::thread_pool hub_pool(1);
    asio::thread_pool vault_pool(1);
    auto vault = std::make_shared<morvex::gateway::vault::manager>(vault_pool.get_executor(), "bench", json::object());
    vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, {}, {});
    auto manager = std::make_shared<morvex::device::veskonet::manager>(
        hub_pool.get_executor(), 10, milliseconds(1), 0, milliseconds(5000), milliseconds(1000), 2,
        milliseconds(300000), milliseconds(200), milliseconds(500), milliseconds(30), false,
        (home.path() / "clients.json").string(), true, 101325.0);
    auto handle = morvex::device::handle::vault::make(vault);
    auto patches = std::make_shared<std::atomic<long>>(0);
    // Wraps the handle's update_device to count each patch before forwarding it unchanged; a
    // relaxed increment is enough because only the total is read.
    handle.update_device = [inner = handle.update_device, patches](const auto& serial, const auto& tag,
                                                                   const auto& patch, const auto& exhaustive,
                                                                   const auto& spent) {
        patches->fetch_add(1, std::memory_order_relaxed);
        inner(serial, tag, patch, exhaustive, spent);
    };
    // init must receive the wrapped handle before start, or patches would go uncounted.
    manager->init(handle);
    manager->start();
    for (long h = 0; h < hubs; ++h) {
        const auto port = emulator.tcp_port(fmt::format("h{}", h));
        // add_client is posted onto the hub pool, so it runs on the manager's own thread rather
        // than on this one.
        asio::post(hub_pool, [manager, port] { manager->add_client("127.0.0.1", port, nullptr); });
    }
    // Waits until the vault holds every emulated device, e.g. 16 × 64 = 1,024, for at most 20 s.
    morvex::testing::eventually(
        [&] { return vault->lumivane_devices().size() >= static_cast<std::size_t>(hubs * devices); },
        std::chrono::seconds(20));
    // A further 500 ms, so that the first measured window starts after the devices have been
    // added.
    std::this_thread::sleep_for(milliseconds(500));

    double cpu = 0.0;
    double wall = 0.0;
    std::size_t log_bytes = 0;
    long patch_count = 0;
    // Each iteration is a 2 s sleep of this thread while the pools work; process CPU covers every
    // thread, the emulator excluded.
    for (auto _ : state) {
        // Cleared first, so only lines logged inside this window are counted.
        log.clear();
        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        const long patches_start = patches->load();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu += process_cpu_seconds() - cpu_start;
        patch_count += patches->load() - patches_start;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wall_start;
        wall += elapsed.count();
        for (const auto& line : log.lines()) {
            // The +1 counts each line's newline.
            log_bytes += line.size() + 1;
        }
        // With UseManualTime the reported time is this measured wall window, not the loop's own
        // timing.
        state.SetIterationTime(elapsed.count());
    }
    // Whole-process CPU over wall time, e.g. 0.4 CPU seconds over 4 s of windows gives 0.1 cores.
    state.counters["cores"] = cpu / wall;
    state.counters["log_bytes_per_s"] = static_cast<double>(log_bytes) / wall;
    state.counters["patches_per_s"] = static_cast<double>(patch_count) / wall;
    state.counters["devices"] = static_cast<double>(vault->lumivane_devices().size());
    // The manager is stopped before the pools are joined; join waits for the work still queued on
    // them.
    manager->stop();
    hub_pool.join();
    vault_pool.join();
}

// Two sizes, each with two 2 s windows, reported in seconds.
BENCHMARK(served_hubs)->Args({4, 8})->Args({16, 64})->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

// The hub client's own work for one data response of 8 four-channel devices (calibration,
// computed channels and both patches), without a socket or a vault: CPU time per response.
void data_response_work(benchmark::State& state) {
    asio::io_context io;
    morvex::device::handle::vault::manager vault;
    // Hands back the unit unchanged.
    vault.default_unit = [](std::uint8_t unit) { return unit; };
    vault.add_device = [](const auto&, const auto&, const auto&, const auto&, const auto&, const auto&, const auto&) {};
    long patches = 0;
    // Captured by reference so the count survives the loop; it is read only after it.
    vault.update_device = [&patches](const auto&, const auto&, const auto&, const auto&, const auto&) { ++patches; };
    vault.remove_device = [](const auto&, const auto&) {};
    auto hub = std::make_shared<morvex::device::veskonet::client>(io.get_executor(), "127.0.0.1", 10395, 10,
                                                                  milliseconds(1), milliseconds(200), milliseconds(500),
                                                                  milliseconds(30), 101325.0);
    hub->init(vault);
    hub->start_detached();
    namespace responses = morvex::veskonet::responses;
    responses::hello_payload hello;
    hello.serial = {'H', 'U', 'B', '0', '0', '0', '1'};
    // The hub identifies itself first, then connects its devices, then answers the list, before
    // any data response is fed.
    hub->hello_response_callback(hello, "Hub");
    std::vector<responses::data_device_block_payload> blocks;
    std::vector<std::vector<responses::data_channel_block_payload>> channels;
    for (int d = 0; d < 8; ++d) {
        responses::device_connect_payload payload;
        responses::device_header_block_payload header;
        // With d from 0 to 7, the serials run "DEV0000" to "DEV0007".
        header.serial = {'D', 'E', 'V', '0', '0', '0', static_cast<char>('0' + d)};
        header.channel_count = 4;
        std::vector<responses::device_channel_block_payload> chips(4);
        chips[0].chip_id = 90;
        chips[1].chip_id = 91;
        chips[2].chip_id = 176;
        chips[3].chip_id = 177;
        hub->device_connect_callback(payload, header, "USB-KVN280", chips, {});
        responses::data_device_block_payload block;
        // Each data block copies its device header's serial, so every block refers to a device the
        // client has connected.
        block.serial = header.serial;
        blocks.push_back(block);
        std::vector<responses::data_channel_block_payload> values(4);
        const float readings[] = {412.0F, 415.0F, 22.5F, 41.0F};
        const std::uint8_t units[] = {26, 26, 1, 4};
        for (int c = 0; c < 4; ++c) {
            values[c].unit = units[c];
            // Copies the float's four bytes into value as they are, without any numeric
            // conversion.
            std::memcpy(&values[c].value, &readings[c], 4);
        }
        channels.push_back(values);
    }
    hub->list_response_callback({}, {}, {}, {}, {});
    for (auto _ : state) {
        // The same blocks are handed over each iteration, so each response is alike.
        hub->data_response_callback({}, blocks, channels);
    }
    // The total over all iterations, not a figure per response.
    state.counters["patches"] = static_cast<double>(patches);
    hub->stop(false);
}

BENCHMARK(data_response_work)->Unit(benchmark::kMicrosecond);

// One hub client connected until ready and dropped, 1,000 times: the resident memory the process
// gained, after a first 50 cycles warm the allocator.
void connect_drop_cycles(benchmark::State& state) {
    morvex::testing::hub_emulator emulator(hubs_config(1, 4));
    const auto port = emulator.tcp_port("h0");
    asio::io_context io;
    morvex::device::handle::vault::manager vault;
    vault.default_unit = [](std::uint8_t unit) { return unit; };
    vault.add_device = [](const auto&, const auto&, const auto&, const auto&, const auto&, const auto&, const auto&) {};
    vault.update_device = [](const auto&, const auto&, const auto&, const auto&, const auto&) {};
    vault.remove_device = [](const auto&, const auto&) {};
    long failures = 0;
    // Each cycle builds a fresh client, runs it until ready, drops it and lets its remaining
    // handlers run.
    const auto cycle = [&] {
        auto hub = std::make_shared<morvex::device::veskonet::client>(io.get_executor(), "127.0.0.1", port, 10,
                                                                      milliseconds(1), milliseconds(200),
                                                                      milliseconds(500), milliseconds(30), 101325.0);
        hub->init(vault);
        hub->set_hub_identified_callback([](const std::string&) { return 1u; });
        hub->start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Pumps the context in 1 ms slices until the hub is ready, has stopped, or 2 s have
        // passed; restart is needed because run_for leaves the context stopped once it runs out of
        // work.
        while (!hub->is_ready() && hub->is_started() && std::chrono::steady_clock::now() < until) {
            io.run_for(milliseconds(1));
            io.restart();
        }
        // A cycle that ends without reaching ready is counted, not retried.
        failures += hub->is_ready() ? 0 : 1;
        hub->stop(false);
        hub.reset();
        // One more slice after the last reference is dropped, so that handlers still queued for
        // the client can run.
        io.run_for(milliseconds(1));
        io.restart();
        emulator.clear_lines();  // the emulator's lines are this process's memory too
    };
    long before = 0;
    long after = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            cycle();
        }
        // Taken after the warm-up cycles, so allocator growth during warm-up is not counted as
        // gain.
        before = resident_kib();
        for (long i = 0; i < state.range(0); ++i) {
            cycle();
        }
        after = resident_kib();
    }
    state.counters["rss_before_kib"] = static_cast<double>(before);
    // After minus before; it can be negative if memory was given back.
    state.counters["rss_growth_kib"] = static_cast<double>(after - before);
    state.counters["cycles_not_ready"] = static_cast<double>(failures);
}

// A single iteration: 50 warm-up cycles plus 1,000 measured ones.
BENCHMARK(connect_drop_cycles)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
