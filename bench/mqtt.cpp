// Device updates from the vault through the MQTT manager to a local mosquitto broker, at QoS 0
// and 1, for 1 and 1,000 devices: updates per second with every posted message drained (so a
// growing backlog shows as a lower rate and a long drain), and the CPU share of the MQTT thread
// and of the MQTT event loop. The goal: 10,000 updates per second, each thread under one core.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "morvex/common/utils/profiler.hpp"
#include "morvex/gateway/mqtt/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/testing/mosquitto_broker.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::vector<std::string> seven_channels{"atmospheric_pressure", "temperature", "relative_humidity", "dew_point",
                                              "humidex",              "heat_index",  "altitude"};

json value(double magnitude) {
    return {{"magnitude", magnitude}, {"timestamp", "2026-01-02T03:04:05.678Z"}, {"unit", "°C"}};
}

json device(const std::string& serial) {
    json document = {{"model", "VCP-WYL520"}, {"info", {{"serial", serial}, {"product", "VCP-WYL520"}}}};
    document["channel_list"] = seven_channels;
    for (const auto& channel : seven_channels) {
        document["channels"][channel] = {{"value", value(21.5)}};
    }
    return document;
}

json patch(double magnitude) {
    json operations = json::array();
    for (const auto& channel : seven_channels) {
        operations.push_back({{"op", "replace"}, {"path", "/channels/" + channel + "/value"}, {"value", value(magnitude)}});
    }
    return operations;
}

// CPU time in nanoseconds that the thread of this name has run so far; 0 when there is none.
std::uint64_t thread_cpu_ns(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string found;
        std::getline(comm, found);
        if (found == name.substr(0, 15)) {
            std::ifstream schedstat(task.path() / "schedstat");
            std::uint64_t ns = 0;
            schedstat >> ns;
            return ns;
        }
    }
    return 0;
}

void drain(asio::thread_pool& pool) {
    std::promise<void> done;
    asio::post(pool, [&done] { done.set_value(); });
    done.get_future().wait();
}

// A broker, a vault with the devices and an MQTT manager with one connected client.
struct environment {
    environment(int devices, int qos) : serials(static_cast<std::size_t>(devices)) {
        for (auto* pool : {&vault_pool, &mqtt_pool}) {
            const char* name = pool == &vault_pool ? "vault Json thread" : "mqtt thread";
            asio::post(*pool, [name] { morvex::common::set_thread_name(name); });
        }
        mqtt = std::make_shared<morvex::gateway::mqtt::manager>(
            mqtt_pool.get_executor(), 10, 1ms, 20ms, (dir / "clients.json").string(), qos, true, true, "localhost",
            60s, 1883, 4, false, true, 100ms, 1000ms, "", "");
        vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         morvex::gateway::mqtt::handle::manager{mqtt}, morvex::gateway::ws::handle::manager{});
        if (!mqtt->init() || !mqtt->start()) {
            throw std::runtime_error("mqtt manager did not start");
        }
        mqtt->add_client({{"mqtt", {{"clients", {{"bench", {{"host", "127.0.0.1"}, {"port", broker.plain_port()}}}}}}}},
                         false);
        for (int i = 0; i < devices; ++i) {
            serials[static_cast<std::size_t>(i)] = "SIM" + std::to_string(100000 + i);
            vault->add_device(serials[static_cast<std::size_t>(i)], "usbvesko", "VCP-WYL520",
                              device(serials[static_cast<std::size_t>(i)]), json::object(),
                              device(serials[static_cast<std::size_t>(i)]), json::object());
        }
        wait_until_connected();
        for (int i = 0; i < 16; ++i) {
            patches.push_back(patch(20.0 + i));
        }
    }

    ~environment() {
        mqtt->stop();
        mqtt_pool.join();
        vault_pool.join();
    }

    // Updates until one reaches a subscriber: the client is connected and the stream flows.
    void wait_until_connected() {
        morvex::testing::mosquitto_subscriber::options options;
        options.port = broker.plain_port();
        options.filters = {"bench/values/" + serials.front()};
        morvex::testing::mosquitto_subscriber subscriber(broker, options);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (subscriber.messages().empty()) {
            if (std::chrono::steady_clock::now() > end) {
                throw std::runtime_error("no update reached the broker");
            }
            vault->update_device(serials.front(), "usbvesko", patch(1.0), json::array());
            std::this_thread::sleep_for(10ms);
        }
    }

    morvex::testing::temp_directory dir;
    morvex::testing::mosquitto_broker broker;
    asio::thread_pool vault_pool{1};
    asio::thread_pool mqtt_pool{1};
    std::shared_ptr<morvex::gateway::vault::manager> vault =
        std::make_shared<morvex::gateway::vault::manager>(vault_pool.get_executor(), "bench", json::object());
    std::shared_ptr<morvex::gateway::mqtt::manager> mqtt;
    std::vector<std::string> serials;
    std::vector<json> patches;
};

// One environment at a time, kept across the runs of one case.
environment& environment_for(int devices, int qos) {
    static std::unique_ptr<environment> current;
    static std::pair<int, int> key{-1, -1};
    if (!current || key != std::make_pair(devices, qos)) {
        current.reset();
        current = std::make_unique<environment>(devices, qos);
        key = {devices, qos};
    }
    return *current;
}

// Offered load: updates as fast as they can be posted (0), or paced at that many per second.
void run_updates(benchmark::State& state, double paced_per_s) {
    const int devices = static_cast<int>(state.range(0));
    const int qos = static_cast<int>(state.range(1));
    auto& env = environment_for(devices, qos);
    const auto step = paced_per_s > 0 ? std::chrono::nanoseconds(static_cast<long>(1e9 / paced_per_s))
                                      : std::chrono::nanoseconds(0);
    const auto mqtt_cpu_before = thread_cpu_ns("mqtt thread");
    const auto loop_cpu_before = thread_cpu_ns("mqtt event loop");
    const auto vault_cpu_before = thread_cpu_ns("vault Json thread");
    const auto start = std::chrono::steady_clock::now();
    std::size_t i = 0;
    auto next = start;
    for (auto _ : state) {
        if (step.count() > 0) {
            next += step;
            while (std::chrono::steady_clock::now() < next) {
            }
        }
        env.vault->update_device(env.serials[i % env.serials.size()], "usbvesko", env.patches[i % env.patches.size()],
                                 json::array());
        ++i;
    }
    // Every update handed over has been published before the clock stops.
    const auto posted = std::chrono::steady_clock::now();
    drain(env.vault_pool);
    drain(env.mqtt_pool);
    const auto end = std::chrono::steady_clock::now();
    const double wall_ns = std::chrono::duration<double, std::nano>(end - start).count();
    state.SetIterationTime(wall_ns / 1e9);
    state.counters["updates_per_s"] = static_cast<double>(i) / (wall_ns / 1e9);
    state.counters["drain_ms"] = std::chrono::duration<double, std::milli>(end - posted).count();
    state.counters["mqtt_thread_cpu"] = static_cast<double>(thread_cpu_ns("mqtt thread") - mqtt_cpu_before) / wall_ns;
    state.counters["event_loop_cpu"] =
        static_cast<double>(thread_cpu_ns("mqtt event loop") - loop_cpu_before) / wall_ns;
    state.counters["vault_thread_cpu"] =
        static_cast<double>(thread_cpu_ns("vault Json thread") - vault_cpu_before) / wall_ns;
}

// The most the path takes: a queue grows while posting outruns it (drain_ms says how long).
void mqtt_device_updates(benchmark::State& state) { run_updates(state, 0); }
// The goal's load: at 10,000 updates per second nothing may pile up (drain_ms stays small).
void mqtt_device_updates_at_10k(benchmark::State& state) { run_updates(state, 10000); }

// Both at 1 and 1,000 devices, at QoS 0 and 1.
void device_update_cases(benchmark::internal::Benchmark* cases) {
    cases->ArgNames({"devices", "qos"})
        ->Args({1, 0})
        ->Args({1000, 0})
        ->Args({1, 1})
        ->Args({1000, 1})
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(mqtt_device_updates)->Apply(device_update_cases);
BENCHMARK(mqtt_device_updates_at_10k)->Apply(device_update_cases);

}  // namespace

BENCHMARK_MAIN();
