// CPU cost of the simulator at the default rates: the simulator thread and the vault thread
// together, per second of simulated (wall) time, for 1, 100 and 1000 simulated devices. The
// figure "cores" is CPU seconds per second: 1.0 is one core kept busy. The emission case times
// one device's sample on the simulator's side alone (signals, computed channels, patches and their
// hand-over through the vault handle, then dropped), the device of SIM0001 (one channel) or
// SIM0002 (seven).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"
#include "morvex/device/sim/client.hpp"
#include "morvex/device/sim/manager.hpp"
#include "morvex/device/sim/utils.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "process_usage.hpp"

namespace {

using morvex::bench::process_cpu_seconds;
using nlohmann::json;
using std::chrono::milliseconds;

// n devices, the two default definitions taken in turn.
json devices_of(long n) {
    const json defaults = morvex::device::sim::utils::default_devices();
    const json* definitions[] = {&defaults.at("SIM0001"), &defaults.at("SIM0002")};
    json devices = json::object();
    for (long i = 0; i < n; ++i) {
        devices[fmt::format("SIM{:04}", i)] = *definitions[i % 2];
    }
    return devices;
}

void simulated_devices(benchmark::State& state) {
    const long count = state.range(0);
    asio::thread_pool sim_pool(1);
    asio::thread_pool vault_pool(1);
    auto vault = std::make_shared<morvex::gateway::vault::manager>(vault_pool.get_executor(), "bench", json::object());
    vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, {}, {});
    auto sim = std::make_shared<morvex::device::sim::manager>(
        sim_pool.get_executor(), 10, milliseconds(1), milliseconds(500), milliseconds(25), milliseconds(50),
        devices_of(count), 101325.0, 8, 0.2, milliseconds(30000));
    sim->init(morvex::device::handle::vault::make(vault));
    sim->start();
    // Past the first sweep and every first publication.
    std::this_thread::sleep_for(milliseconds(500));

    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += process_cpu_seconds() - cpu_start;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wall_start;
        wall += elapsed.count();
        state.SetIterationTime(elapsed.count());
    }
    state.counters["cores"] = cpu / wall;
    state.counters["devices"] = static_cast<double>(vault->usb_devices().size());

    sim->stop();
    sim_pool.join();
    vault_pool.join();
}

// Takes the patches as the vault does (by value) and keeps them until the benchmark drops them,
// so that an emission is timed on the simulator's side alone.
struct patch_keeper {
    std::vector<json> patches;
    std::uint8_t default_unit_of(std::uint8_t unit) { return unit; }
    void add_device(std::string, std::string, std::string, json, json, json, json) {}
    void remove_device(std::string, std::string) {}
    void update_device(std::string, std::string, json device_patch, json exhaustive_device_patch,
                       const std::shared_ptr<morvex::device::handle::spent_patches>&) {
        patches.push_back(std::move(device_patch));
        patches.push_back(std::move(exhaustive_device_patch));
    }
};

void emission(benchmark::State& state) {
    const char* serial = state.range(0) == 0 ? "SIM0001" : "SIM0002";
    asio::thread_pool sim_pool(1);
    auto keeper = std::make_shared<patch_keeper>();
    keeper->patches.reserve(2);
    const json definition = morvex::device::sim::utils::default_devices().at(serial);
    {
        // Never started: the benchmark's thread is its only user.
        auto device = std::make_shared<morvex::device::sim::client>(
            sim_pool.get_executor(), morvex::device::handle::vault::make(keeper), serial, definition, 10,
            milliseconds(1), milliseconds(25), milliseconds(50), 101325.0, 8, 0.2, milliseconds(30000));
        device->emit_sample(std::chrono::system_clock::now());
        for (auto _ : state) {
            device->emit_sample(std::chrono::system_clock::now());
            keeper->patches.clear();
        }
    }
    sim_pool.join();
}

BENCHMARK(emission)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(simulated_devices)->Arg(1)->Arg(2)->Arg(100)->Arg(1000)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
