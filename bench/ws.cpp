// update_value fan-out from the vault to WebSocket clients on real loopback connections:
// delivery latency (vault update to the whole frame read by the client) at p50 and p99, and the
// CPU time of the WebSocket manager's thread; then the memory the service holds while one client
// stops reading.

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "exhaustive_ws_client.hpp"
#include "morvex/common/timing/time_text.hpp"
#include "morvex/gateway/http/server/server.hpp"
#include "morvex/gateway/http/server/service.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/ws/manager.hpp"
#include "morvex/gateway/ws/routes/v3_8_0.hpp"
#include "process_usage.hpp"

namespace {

using nlohmann::json;
using clock_type = std::chrono::steady_clock;
using ws_manager = morvex::gateway::ws::manager<morvex::gateway::ws::routes::v3_8_0>;

constexpr int channels_per_device = 7;
// The simulator publishes each device every 50 ms.
constexpr int simulator_rate_per_device = 20;

std::string channel_name(int i) { return "channel_" + std::to_string(i); }

json value(double magnitude, const std::string& time) {
    return {{"magnitude", magnitude}, {"timestamp", time}, {"unit", "°C"}};
}

json exhaustive_device(const std::string& serial) {
    json device = {{"model", "VCP-WYL520"}, {"info", {{"serial", serial}, {"product", "VCP-WYL520"}}}};
    for (int i = 0; i < channels_per_device; ++i) {
        device["channels"][channel_name(i)] = {{"period_ms", 50},
                                               {"uncalibrated_value", value(21.5, "")},
                                               {"user_calibration", nullptr},
                                               {"value", value(21.5, "")}};
    }
    return device;
}

json exhaustive_patch(double magnitude) {
    const std::string time = morvex::common::to_utc_iso8601(std::chrono::system_clock::now());
    json patch = json::array();
    for (int i = 0; i < channels_per_device; ++i) {
        for (const char* kind : {"value", "uncalibrated_value"}) {
            patch.push_back({{"op", "replace"},
                             {"path", "/channels/" + channel_name(i) + "/" + kind},
                             {"value", value(magnitude, time)}});
        }
    }
    return patch;
}

// A WebSocket client that notes when each whole update_value frame arrived.
class reading_client {
public:
    reading_client(asio::io_context& io, std::uint16_t port, bool reads) : client_(io, port, reads), reads_(reads) {
        arrivals_.reserve(100000);
    }

    void start() {
        if (reads_) {
            read();
        }
    }
    std::size_t updates() const { return updates_.load(); }
    const std::vector<clock_type::time_point>& arrivals() const { return arrivals_; }
    // After a run: whether the server closed the connection (end of stream behind what is left).
    bool closed_by_server() { return client_.closed_by_server(); }

private:
    void read() {
        auto& socket = client_.socket();
        socket.async_read_some(asio::buffer(buffer_), [this](const asio::error_code& error, std::size_t size) {
            if (error) {
                return;
            }
            client_.take(buffer_.data(), size, [this](std::string_view payload) { note(payload); });
            read();
        });
    }
    void note(std::string_view payload) {
        // Members in key order: an update_value begins with its "exhaustive_devices".
        if (payload.starts_with("{\"exhaustive_devices\"")) {
            arrivals_.push_back(clock_type::now());
            ++updates_;
        }
    }

    morvex::bench::exhaustive_ws_client client_;
    bool reads_;
    std::array<char, 64 * 1024> buffer_{};
    std::vector<clock_type::time_point> arrivals_;
    std::atomic<std::size_t> updates_{0};
};

std::size_t resident_bytes() { return static_cast<std::size_t>(morvex::bench::resident_kib()) * 1024; }

// The vault, the WebSocket manager and the listener of the service, with devices in the vault.
struct gateway {
    explicit gateway(int devices) {
        vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, {},
                         morvex::gateway::ws::handle::manager(ws));
        for (int i = 0; i < devices; ++i) {
            serials.push_back("SIM" + std::to_string(1000 + i));
            const json device = exhaustive_device(serials.back());
            const json product = {{"info", {{"name", "VCP-WYL520"}}}};
            vault->add_device(serials.back(), "usbvesko", "VCP-WYL520", device, product, device, product);
        }
        ws->init(sleep, vault, nullptr, nullptr);
        ws->start();
        server.config.port = 0;
        server.config.service = &http_service;
        server.config.ws = &ws->service;
        server.start();
        // The CPU clock of the WebSocket manager's one thread.
        std::promise<clockid_t> id;
        asio::post(ws_pool, [&id] {
            clockid_t clock{};
            pthread_getcpuclockid(pthread_self(), &clock);
            id.set_value(clock);
        });
        ws_clock = id.get_future().get();
    }
    ~gateway() {
        server.stop();
        ws->stop();
        ws_pool.join();
        vault_pool.join();
        ws->detach();
    }

    std::chrono::nanoseconds ws_cpu() const {
        timespec t{};
        clock_gettime(ws_clock, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }

    // Updates round the devices at rate updates per second; the time each was handed to the vault.
    std::vector<clock_type::time_point> update(int count, int rate) {
        std::vector<clock_type::time_point> issued;
        issued.reserve(static_cast<std::size_t>(count));
        const auto step = std::chrono::nanoseconds(1000000000LL / rate);
        auto next = clock_type::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(next);
            next += step;
            const auto& serial = serials[static_cast<std::size_t>(i) % serials.size()];
            json patch = exhaustive_patch(i);
            issued.push_back(clock_type::now());
            vault->update_device(serial, "usbvesko", json::array(), std::move(patch));
        }
        return issued;
    }

    asio::thread_pool vault_pool{1};
    asio::thread_pool ws_pool{1};
    asio::io_context sleep_io;
    std::shared_ptr<morvex::gateway::vault::manager> vault =
        std::make_shared<morvex::gateway::vault::manager>(vault_pool.get_executor(), "bench", json::object());
    std::shared_ptr<morvex::gateway::sleep::manager> sleep = std::make_shared<morvex::gateway::sleep::manager>(
        sleep_io.get_executor(), std::chrono::milliseconds(2000), 10, std::chrono::milliseconds(1),
        std::chrono::milliseconds(100));
    std::shared_ptr<ws_manager> ws =
        std::make_shared<ws_manager>(ws_pool.get_executor(), 10, std::chrono::milliseconds(1),
                                     std::chrono::milliseconds(100));
    morvex::gateway::http::server::service http_service;
    morvex::gateway::http::server::server server;
    std::vector<std::string> serials;
    clockid_t ws_clock{};
};

// The clients' readers on one thread of their own.
struct clients {
    clients(std::uint16_t port, int reading, int stalled) {
        for (int i = 0; i < reading; ++i) {
            list.push_back(std::make_unique<reading_client>(io, port, true));
        }
        for (int i = 0; i < stalled; ++i) {
            stalled_list.push_back(std::make_unique<reading_client>(io, port, false));
        }
        for (auto& c : list) {
            c->start();
        }
        reader = std::thread([this] {
            auto guard = asio::make_work_guard(io);
            io.run();
        });
    }
    ~clients() {
        io.stop();
        reader.join();
    }
    // Updates until every reading client has one, then lets the last ones arrive; the number of
    // updates each client has had so far, or an empty list when some client never joined.
    std::vector<std::size_t> join(gateway& g) {
        const auto end = clock_type::now() + std::chrono::seconds(20);
        while (clock_type::now() < end) {
            if (std::all_of(list.begin(), list.end(), [](const auto& c) { return c->updates() >= 1; })) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::vector<std::size_t> seen;
                for (const auto& c : list) {
                    seen.push_back(c->updates());
                }
                return seen;
            }
            g.update(1, 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    // Bounded wait until each reading client has had count more updates than at join.
    bool wait_for(const std::vector<std::size_t>& joined, std::size_t count) {
        const auto end = clock_type::now() + std::chrono::seconds(20);
        while (clock_type::now() < end) {
            bool all = true;
            for (std::size_t i = 0; i < list.size(); ++i) {
                all = all && list[i]->updates() >= joined[i] + count;
            }
            if (all) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    asio::io_context io;
    std::vector<std::unique_ptr<reading_client>> list;
    std::vector<std::unique_ptr<reading_client>> stalled_list;
    std::thread reader;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// Arguments: clients, updates per second over all devices (0: the simulator's rate for two
// devices), number of updates.
void fan_out(benchmark::State& state) {
    const int client_count = static_cast<int>(state.range(0));
    const int devices = 2;
    const int rate = state.range(1) > 0 ? static_cast<int>(state.range(1)) : devices * simulator_rate_per_device;
    const int count = static_cast<int>(state.range(2));
    for (auto _ : state) {
        gateway g(devices);
        clients c(g.server.bound_port(), client_count, 0);
        const auto joined = c.join(g);
        if (joined.empty()) {
            state.SkipWithError("clients did not connect");
            return;
        }
        const auto cpu_before = g.ws_cpu();
        const auto issued = g.update(count, rate);
        if (!c.wait_for(joined, static_cast<std::size_t>(count))) {
            state.SkipWithError("updates were lost");
            return;
        }
        const auto cpu = g.ws_cpu() - cpu_before;
        std::vector<double> latencies;
        for (std::size_t i = 0; i < c.list.size(); ++i) {
            const auto& arrivals = c.list[i]->arrivals();
            for (std::size_t k = 0; k < issued.size(); ++k) {
                latencies.push_back(
                    std::chrono::duration<double, std::micro>(arrivals[joined[i] + k] - issued[k]).count());
            }
        }
        state.counters["p50_us"] = percentile(latencies, 0.50);
        state.counters["p99_us"] = percentile(latencies, 0.99);
        state.counters["ws_cpu_ms"] = std::chrono::duration<double, std::milli>(cpu).count();
        state.counters["ws_cpu_us_per_update"] = std::chrono::duration<double, std::micro>(cpu).count() / count;
        state.counters["updates_per_s"] = rate;
    }
}

// Ten reading clients and one that never reads, at 3,000 updates per second, until far more has
// been sent than the stalled client's output cap: the resident memory the process gains must stay
// near that cap, and the stalled client is closed.
void stalled_client_memory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        gateway g(2);
        clients c(g.server.bound_port(), 10, 1);
        const auto joined = c.join(g);
        if (joined.empty()) {
            state.SkipWithError("clients did not connect");
            return;
        }
        // Memory the process gains in each half: once the stalled client reaches its cap and is
        // closed, the second half gains next to nothing.
        const std::size_t before = resident_bytes();
        g.update(count / 2, 3000);
        const std::size_t half = resident_bytes();
        g.update(count - count / 2, 3000);
        if (!c.wait_for(joined, static_cast<std::size_t>(count))) {
            state.SkipWithError("the reading clients were held up");
            return;
        }
        const std::size_t after = resident_bytes();
        const auto mib = [](std::size_t from, std::size_t to) {
            return static_cast<double>(to > from ? to - from : 0) / (1 << 20);
        };
        state.counters["rss_growth_first_half_mib"] = mib(before, half);
        state.counters["rss_growth_second_half_mib"] = mib(half, after);
        state.counters["stalled_client_closed"] = c.stalled_list.front()->closed_by_server() ? 1 : 0;
    }
}

BENCHMARK(fan_out)
    ->ArgNames({"clients", "rate", "updates"})
    ->Args({1, 0, 40})
    ->Args({10, 0, 40})
    ->Args({100, 0, 40})
    ->Args({1, 1000, 1000})
    ->Args({10, 1000, 1000})
    ->Args({100, 1000, 1000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(stalled_client_memory)->ArgNames({"updates"})->Arg(18000)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
