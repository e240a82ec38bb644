// The USB manager over sensors emulated by umockdev and the real libusb, at the default rates
// (polling 100 ms, passes every 25 ms with a 20 ms budget, detection every 500 ms): the CPU time
// of the manager's two threads per sensor per second, detection included, for 1, 10 and 20
// sensors, beside the emulator's floor for the same requests (what libusb's synchronous call
// costs per request through the emulator, times the requests made) and the CPU of umockdev's own
// thread, which answers every request of every sensor. Then how soon a changed reading is served
// (from the sensor's change to the vault's update), beside none or one sensor whose string
// descriptors take 400 ms each. Then the memory and the open files that plugging and unplugging
// sensors of different serials leaves behind (--plugs N, 100 by default).
//
// umockdev's preload keeps at most 50 open files of emulated device nodes in one process and
// aborts at the next one. The service holds one per sensor, and detection opens one more while it
// reads a serial (its own libusb context beside the execution context's): 20 sensors leave more
// than half the room free, which each case prints. Each case runs in a child process of its
// own, so that it starts with no device file open and a libusb of its own whatever an earlier
// case left behind; a case that does not end by itself (the preload aborts it) makes the
// benchmark exit with status 1.
//
// Runs itself under umockdev-wrapper when started without it.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libusb.h>
#include <nlohmann/json.hpp>

#include "emulated_usb.hpp"
#include "morvex/device/handle/vault.hpp"
#include "morvex/device/usb/manager.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/device_handle.hpp"
#include "morvex/protocol/usb/enumeration.hpp"
#include "morvex/protocol/usb/requests.hpp"
#include "morvex/protocol/usb/transfer.hpp"
#include "morvex/testing/usb/sensor_bed.hpp"
#include "process_usage.hpp"

namespace {

using namespace std::chrono_literals;
namespace pu = morvex::protocol::usb;
using morvex::bench::apart;
using morvex::bench::case_result;
using morvex::bench::emulated_device_files;
using morvex::bench::emulator_device_file_limit;
using morvex::bench::numbered_sensor;
using morvex::bench::process_cpu_seconds;
using morvex::bench::resident_kib;
using morvex::bench::thread_cpu_seconds;
using morvex::testing::usb::sensor_model;

constexpr std::uint8_t channels = morvex::bench::emulated_channels;

double on(asio::thread_pool& pool) {
    std::promise<double> result;
    asio::post(pool, [&] { result.set_value(thread_cpu_seconds()); });
    return result.get_future().get();
}

// The open files of the process (the emulator's included: one listening socket per device node).
int count_open_files() {
    int counted = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++counted;
    }
    return counted;
}

// Counts the vault calls; nothing else.
struct counting_vault {
    std::shared_ptr<std::atomic<long>> adds = std::make_shared<std::atomic<long>>(0);
    std::shared_ptr<std::atomic<long>> updates = std::make_shared<std::atomic<long>>(0);
    std::shared_ptr<std::atomic<long>> removes = std::make_shared<std::atomic<long>>(0);
    morvex::device::handle::vault::manager handle() const {
        morvex::device::handle::vault::manager h;
        h.default_unit = [](std::uint8_t u) { return u; };
        h.add_device = [a = adds](const std::string&, const std::string&, const std::string&, const nlohmann::json&,
                                  const nlohmann::json&, const nlohmann::json&, const nlohmann::json&) { ++*a; };
        h.update_device = [u = updates](const std::string&, const std::string&, const nlohmann::json&,
                                        const nlohmann::json&, const auto&) { ++*u; };
        h.remove_device = [r = removes](const std::string&, const std::string&) { ++*r; };
        return h;
    }
};

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The most files open on device nodes at once, as seen every 20 ms by the thread that waits
// (its own CPU time is kept apart from the emulator's).
struct device_file_peak {
    int most = 0;
    double cpu_seconds = 0;
    // Waits until condition holds or limit passes, looking at the open files meanwhile.
    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const double begin = thread_cpu_seconds();
            most = std::max(most, emulated_device_files());
            cpu_seconds += thread_cpu_seconds() - begin;
            if (condition()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
};

// The emulator's floor for one request, in seconds of CPU.
double floor_per_request() {
    auto bed = std::make_unique<morvex::testing::usb::sensor_bed>();
    bed->plug(numbered_sensor(0), {1});
    auto ctx = std::make_shared<pu::context>(20ms, 0us);
    auto devices = pu::get_devices(ctx, {});
    if (devices.empty() || !devices.front()->open()) {
        return 0.0;
    }
    unsigned char reply[pu::vendor_reply_length];
    const double begin = thread_cpu_seconds();
    int done = 0;
    for (int i = 0; i < 400; ++i) {
        done += ::libusb_control_transfer(devices.front()->usb_handle(), pu::vendor_request_in, pu::request::raw_code,
                                          static_cast<std::uint16_t>(i % channels), 0, reply, sizeof reply, 1000) > 0;
    }
    const double cpu = thread_cpu_seconds() - begin;
    devices.front()->close();
    return done > 0 ? cpu / done : 0.0;
}

// One window of 3 s over n sensors served by one manager.
case_result managed_sensors_case(int n) {
    case_result result;
    const double floor = floor_per_request();
    auto bed = std::make_unique<morvex::testing::usb::sensor_bed>();
    std::vector<std::shared_ptr<sensor_model>> models;
    for (int i = 0; i < n; ++i) {
        models.push_back(numbered_sensor(i));
        bed->plug(models.back(), {static_cast<std::uint8_t>(i + 1)});
    }
    asio::thread_pool execution{1};
    asio::thread_pool detection{1};
    counting_vault vault;
    auto usb = std::make_shared<morvex::device::usb::manager>(execution.get_executor(), detection.get_executor(), 10,
                                                              1ms, 3, 100ms, 1000ms, 50ms, 500ms, 50ms, 25ms, 20ms,
                                                              0us, false, 101325.0);
    usb->init(vault.handle());
    usb->start();
    device_file_peak peak;
    if (!peak.wait_for([&] { return *vault.adds == n; }, 30s)) {
        result.error = "not every sensor was added";
    } else {
        for (auto& m : models) {
            m->clear_requests();
        }
        const long updates_before = *vault.updates;
        const double exec_begin = on(execution);
        const double detect_begin = on(detection);
        const double process_begin = process_cpu_seconds();
        const double looking_before = peak.cpu_seconds;
        const auto wall_begin = std::chrono::steady_clock::now();
        peak.wait_for([&] { return std::chrono::steady_clock::now() - wall_begin >= 3s; }, 4s);
        const double spent = (on(execution) - exec_begin) + (on(detection) - detect_begin);
        // The rest of the process is the emulator: umockdev's thread that answers every request.
        const double emulator = process_cpu_seconds() - process_begin - spent - (peak.cpu_seconds - looking_before);
        const auto files = count_open_files();
        const auto device_files = peak.most;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_begin).count();
        std::size_t requests = 0;
        for (auto& m : models) {
            requests += m->vendor_requests().size();
        }
        const double per_sensor = spent / seconds / n;
        const double floor_per_sensor = floor * static_cast<double>(requests) / seconds / n;
        const double passes = static_cast<double>(*vault.updates - updates_before) / seconds / n;
        result.figures = {{"seconds", seconds},
                          {"cpu_percent_per_sensor", per_sensor * 100.0},
                          {"floor_percent_per_sensor", floor_per_sensor * 100.0},
                          {"emulator_thread_percent", emulator / seconds * 100.0},
                          {"device_files_at_most", device_files}};
        fmt::print(
            "usb manager: {} sensors: {:.3f}% of a core per sensor (emulator floor {:.3f}%, above it "
            "{:.3f}%), {:.1f} readings per sensor per second; the emulator's own thread {:.0f}% of a core; "
            "{} files open; at most {} files open on device nodes at once (umockdev's limit {})\n",
            n, per_sensor * 100.0, floor_per_sensor * 100.0, (per_sensor - floor_per_sensor) * 100.0, passes,
            emulator / seconds * 100.0, files, device_files, emulator_device_file_limit);
    }
    usb->stop();
    execution.join();
    detection.join();
    return result;
}

void managed_sensors(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const auto result = apart::run([n] { return managed_sensors_case(n); });
        if (!result.error.empty()) {
            state.SkipWithError(result.error.c_str());
            break;
        }
        state.SetIterationTime(result.figures.at("seconds"));
        for (const auto* name : {"cpu_percent_per_sensor", "floor_percent_per_sensor", "emulator_thread_percent",
                                 "device_files_at_most"}) {
            state.counters[name] = result.figures.at(name);
        }
    }
}

// The latest reading of channel 0 of each sensor, as the updates bring it.
struct latest_vault {
    struct state {
        std::mutex mutex;
        std::map<std::string, std::pair<double, long>> latest;  // magnitude, updates so far
    };
    std::shared_ptr<state> s = std::make_shared<state>();
    morvex::device::handle::vault::manager handle() const {
        morvex::device::handle::vault::manager h;
        h.default_unit = [](std::uint8_t u) { return u; };
        h.add_device = [](const std::string&, const std::string&, const std::string&, const nlohmann::json&,
                          const nlohmann::json&, const nlohmann::json&, const nlohmann::json&) {};
        h.update_device = [s = s](const std::string& serial, const std::string&, const nlohmann::json& patch,
                                  const nlohmann::json&, const auto&) {
            const auto& value = patch.at(0).at("value");
            std::lock_guard lock(s->mutex);
            auto& [magnitude, updates] = s->latest[serial];
            magnitude = value.contains("magnitude") ? value["magnitude"].get<double>() : 0.0;
            ++updates;
        };
        h.remove_device = [](const std::string&, const std::string&) {};
        return h;
    }
    std::pair<double, long> of(const std::string& serial) const {
        std::lock_guard lock(s->mutex);
        return s->latest[serial];
    }
};

// From a changed raw value in the sensor to the update that carries it, at the default rates:
// polling every 100 ms, so the wait is up to one period plus a pass.
case_result value_latency_case(int slow_sensors) {
    case_result result;
    auto bed = std::make_unique<morvex::testing::usb::sensor_bed>();
    const auto sensor = morvex::testing::usb::make_sensor({.serial = "123456"});
    bed->plug(sensor, {1});
    for (int i = 0; i < slow_sensors; ++i) {
        auto slow = morvex::testing::usb::make_sensor({.serial = fmt::format("{}", 234567 + i), .string_delay = 400ms});
        bed->plug(slow, {static_cast<std::uint8_t>(i + 2)});
    }
    asio::thread_pool execution{1};
    asio::thread_pool detection{1};
    latest_vault vault;
    constexpr auto polling = 100ms;
    auto usb = std::make_shared<morvex::device::usb::manager>(execution.get_executor(), detection.get_executor(), 10,
                                                              1ms, 3, polling, 1000ms, 50ms, 500ms, 50ms, 25ms, 20ms,
                                                              0us, false, 101325.0);
    usb->init(vault.handle());
    usb->start();
    const auto served = [&](const std::string& serial) { return vault.of(serial).second >= 2; };
    device_file_peak peak;
    bool ready = peak.wait_for([&] { return served("123456"); }, 30s);
    for (int i = 0; ready && i < slow_sensors; ++i) {
        ready = peak.wait_for([&] { return served(fmt::format("{}", 234567 + i)); }, 30s);
    }
    if (!ready) {
        result.error = "the sensors were not served";
    }
    std::vector<double> waits;
    const std::vector<std::vector<std::uint8_t>> raws{{0x70, 0x00}, {0x66, 0x66}};
    for (int i = 0; ready && i < 40; ++i) {
        const double before = vault.of("123456").first;
        // Changes at varied points of the polling period.
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * i % 100));
        const auto changed = std::chrono::steady_clock::now();
        sensor->set_raw(0, raws[static_cast<std::size_t>(i) % 2]);
        if (!wait_for([&] { return vault.of("123456").first != before; }, 5s)) {
            result.error = "a change was not served";
            break;
        }
        waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - changed).count());
    }
    const auto device_files = peak.most;
    if (!waits.empty()) {
        std::sort(waits.begin(), waits.end());
        const auto at = [&](double q) {
            return waits[static_cast<std::size_t>(q * static_cast<double>(waits.size() - 1))];
        };
        result.figures = {{"median_ms", at(0.5)}, {"max_ms", waits.back()}};
        fmt::print(
            "usb manager: a changed reading is served after {:.1f} ms median, {:.1f} ms at 90%, {:.1f} ms at most "
            "({} changes; the polling period is {} ms, so the median is {:.2f} periods), beside {} sensors whose "
            "string descriptors take 400 ms; at most {} files open on device nodes at once while they were found\n",
            at(0.5), at(0.9), waits.back(), waits.size(), polling.count(),
            at(0.5) / static_cast<double>(polling.count()), slow_sensors, device_files);
    }
    usb->stop();
    execution.join();
    detection.join();
    return result;
}

void value_latency(benchmark::State& state) {
    const int slow_sensors = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const auto result = apart::run([slow_sensors] { return value_latency_case(slow_sensors); });
        if (!result.error.empty()) {
            state.SkipWithError(result.error.c_str());
            break;
        }
        for (const auto& [name, value] : result.figures) {
            state.counters[name] = value;
        }
    }
}

// Sensors of different serials, each plugged until it is served and unplugged until it is
// withdrawn: the manager releases the clients of sensors gone for longer than its release delay.
// The bed keeps an unplugged sensor's node and its emulator, which answer no device, as the
// kernel's usbfs does for a file opened before the unplug: the service may still open it.
case_result plug_unplug_case(int cycles) {
    case_result result;
    auto bed = std::make_unique<morvex::testing::usb::sensor_bed>();
    asio::thread_pool execution{1};
    asio::thread_pool detection{1};
    counting_vault vault;
    auto usb = std::make_shared<morvex::device::usb::manager>(execution.get_executor(), detection.get_executor(), 10,
                                                              1ms, 1, 100ms, 1000ms, 50ms, 10ms, 5ms, 25ms, 20ms,
                                                              0us, false, 101325.0);
    usb->set_release_delay(1s);
    usb->init(vault.handle());
    usb->start();
    long rss_after_first = 0;
    int files_after_first = 0;
    int device_files_after_first = 0;
    device_file_peak peak;
    int done = 0;
    for (int i = 0; i < cycles; ++i) {
        const int id = bed->plug(numbered_sensor(i), {1});
        if (!peak.wait_for([&] { return *vault.adds == i + 1; }, 10s) ||
            (bed->unplug(id), !peak.wait_for([&] { return *vault.removes == i + 1; }, 10s))) {
            fmt::print("usb manager: plug {} was not served and withdrawn ({} added, {} withdrawn, {} files open)\n",
                       i + 1, vault.adds->load(), vault.removes->load(), count_open_files());
            result.error = "a sensor was not served and withdrawn";
            break;
        }
        ++done;
        if (i == 19) {
            rss_after_first = resident_kib();
            files_after_first = count_open_files();
            device_files_after_first = emulated_device_files();
        }
    }
    std::this_thread::sleep_for(1500ms);
    std::promise<std::size_t> clients;
    asio::post(execution, [&] { clients.set_value(usb->client_count()); });
    const auto left = clients.get_future().get();
    const long rss_end = resident_kib();
    const auto files_end = count_open_files();
    const auto device_files_end = emulated_device_files();
    // The bed's emulator listens on one socket per address given (up to 126), so the files of the
    // process grow with the plugs until the addresses come round; the device files are the service's.
    fmt::print(
        "usb manager: after {} plugs and unplugs: {} clients kept, resident {} KiB (after 20: {} KiB, "
        "growth {} KiB), {} files open (after 20: {}), {} of them on device nodes (after 20: {}; at most {} at "
        "once)\n",
        done, left, rss_end, rss_after_first, rss_end - rss_after_first, files_end, files_after_first, device_files_end,
        device_files_after_first, peak.most);
    result.figures = {{"files_growth", static_cast<double>(files_end - files_after_first)},
                      {"device_files_growth", static_cast<double>(device_files_end - device_files_after_first)},
                      {"device_files_at_most", static_cast<double>(peak.most)},
                      {"clients_kept", static_cast<double>(left)},
                      {"rss_growth_kib", static_cast<double>(rss_end - rss_after_first)}};
    usb->stop();
    execution.join();
    detection.join();
    return result;
}

void plug_unplug(benchmark::State& state) {
    const int cycles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const auto result = apart::run([cycles] { return plug_unplug_case(cycles); });
        // Figures of the plugs made so far stand even when one was not served.
        for (const auto& [name, value] : result.figures) {
            state.counters[name] = value;
        }
        if (!result.error.empty()) {
            state.SkipWithError(result.error.c_str());
            break;
        }
    }
}

// Sensors enough to show the cost per sensor, each case far enough inside the emulator's 50
// device files (one per sensor, one more for detection) that a sensor re-opened while its old
// file closes does not reach the limit.
BENCHMARK(managed_sensors)->Arg(1)->Arg(10)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(value_latency)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!morvex::bench::runs_under_umockdev(argc, argv)) {
        return 1;
    }
    // --plugs N: the number of sensors plugged and unplugged one after the other (100 by default;
    // 1,000 takes about a minute and a half).
    int plugs = 100;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--plugs") == 0) {
            plugs = std::max(1, std::atoi(argv[i + 1]));
            std::copy(argv + i + 2, argv + argc, argv + i);
            argc -= 2;
            break;
        }
    }
    benchmark::RegisterBenchmark("plug_unplug", plug_unplug)->Arg(plugs)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (apart::failed()) {
        fmt::print(stderr, "usb manager: a case did not end by itself\n");
        return 1;
    }
    return 0;
}
