// CPU cost of the simulator at the default rates: the simulator thread and the vault thread
// together, per second of simulated (wall) time, for 1, 100 and 1000 simulated devices. The
// figure "cores" is CPU seconds per second: 1.0 is one core kept busy. The emission case times
// one device's sample on the simulator's side alone (signals, computed channels, patches and their
// hand-over through the vault handle, then dropped), the device of SIM0001 (one channel) or
// SIM0002 (seven).
//
// The idle case starts the service binary of this build tree on its defaults (no configuration
// file: two simulated devices) and watches it from outside for a window: the context switches per
// second of its "sim thread" (each wake-up of that thread ends in one; goal: at most the emissions'
// own rate, which the case reads from the configuration file the service wrote) and the service's
// share of a core (goal: under 0.5%), then each thread's switches and share of a core. It needs
// scripts/isolate.sh --net and is skipped outside it.
//
//   bench_sim [benchmark flags]    the window is 5 s, or 1 s with --benchmark_min_time below 1
//   ... --idle_seconds=S           a window of S seconds
//   ... --binary=PATH              watches another service binary (figures before a change)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

#ifdef MORVEX_BENCH_WITH_SERVICE
#include "idle_service.hpp"
#include "morvex/testing/fresh_view.hpp"
#include "morvex/testing/proc_tasks.hpp"
#endif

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

#ifdef MORVEX_BENCH_WITH_SERVICE

struct idle_settings {
    double seconds = 5;
    std::filesystem::path binary;
};

idle_settings& idle() {
    static idle_settings settings;
    return settings;
}

std::filesystem::path service_binary() {
    if (!idle().binary.empty()) {
        return idle().binary;
    }
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
           "apps/base/server/device/morvex-device-service";
}

void idle_service_on_defaults(benchmark::State& state) {
    if (!morvex::testing::isolated()) {
        state.SkipWithError("the idle service runs only under scripts/isolate.sh --net");
        for (auto _ : state) {
        }
        return;
    }
    // No configuration file: the service writes its defaults and runs on them.
    morvex::testing::renew_service_directories();
    morvex::bench::idle_service service(service_binary());
    service.wait_for_thread("sim thread");
    // Past the start: the first sweep, every first publication, the start-up's own work.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double emissions =
        morvex::bench::configured_emissions_per_second("/etc/morvex/morvex-device-service-config.json");

    double cpu = 0;
    double wall = 0;
    std::map<std::string, morvex::testing::thread_usage> threads;
    for (auto _ : state) {
        const auto wall_start = std::chrono::steady_clock::now();
        const auto threads_start = morvex::testing::threads_of(service.pid());
        const double cpu_start = morvex::bench::service_cpu_seconds(service.pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(idle().seconds));
        cpu += morvex::bench::service_cpu_seconds(service.pid()) - cpu_start;
        for (const auto& [name, usage] : morvex::testing::threads_of(service.pid())) {
            const auto found = threads_start.find(name);
            threads[name] = found == threads_start.end() ? usage : usage - found->second;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wall_start;
        wall += elapsed.count();
        state.SetIterationTime(elapsed.count());
    }
    if (!service.alive()) {
        state.SkipWithError("the service ended during the window");
        return;
    }
    const auto& sim = threads["sim thread"];
    const double voluntary = static_cast<double>(sim.voluntary) / wall;
    const double nonvoluntary = static_cast<double>(sim.nonvoluntary) / wall;
    const double switch_rate = voluntary + nonvoluntary;
    const double core_percent = 100.0 * cpu / wall;
    state.counters["sim_switches_per_s"] = switch_rate;
    state.counters["sim_voluntary_per_s"] = voluntary;
    state.counters["sim_core_percent"] = 100.0 * sim.cpu_seconds / wall;
    state.counters["emissions_per_s"] = emissions;
    state.counters["core_percent"] = core_percent;
    std::printf(
        "idle service on the defaults, %.1f s: sim thread %.1f context switches/s (%.1f voluntary, %.1f "
        "nonvoluntary; goal at most %.0f, the emissions' own rate: %s), service %.2f%% of a core (goal under 0.5%%: "
        "%s)\n",
        wall, switch_rate, voluntary, nonvoluntary, emissions, switch_rate <= emissions ? "met" : "MISSED",
        core_percent, core_percent < 0.5 ? "met" : "MISSED");
    // Where the rest goes: every thread that was switched or ran, its switches and share of a core.
    std::printf("  by thread (context switches/s, %% of a core):");
    for (const auto& [name, usage] : threads) {
        if (usage.voluntary + usage.nonvoluntary > 0 || usage.cpu_seconds > 0) {
            std::printf(" %s %.1f %.2f%%,", name.c_str(),
                        static_cast<double>(usage.voluntary + usage.nonvoluntary) / wall,
                        100.0 * usage.cpu_seconds / wall);
        }
    }
    std::printf("\n");
}

BENCHMARK(idle_service_on_defaults)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Takes this benchmark's own flags out of argv; the window is short when the run asks for short
// benchmarks.
void take_idle_flags(int& argc, char** argv) {
    bool window_given = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--idle_seconds=", 15) == 0) {
            idle().seconds = std::atof(arg + 15);
            window_given = true;
        } else if (std::strncmp(arg, "--binary=", 9) == 0) {
            idle().binary = std::filesystem::absolute(arg + 9);
        } else {
            if (!window_given && std::strncmp(arg, "--benchmark_min_time=", 21) == 0 && std::atof(arg + 21) < 1) {
                idle().seconds = 1;
            }
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef MORVEX_BENCH_WITH_SERVICE
    take_idle_flags(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
