// CPU cost of polling USB sensors at the default rates, through the real libusb and real
// event-processing passes, with sensors emulated by umockdev: each sensor reads its four
// channels every 100 ms, and a pass (budget 20 ms) runs every 25 ms. The figure is the CPU time
// of the execution thread per sensor per second, also given as a share of one core. The
// emulator's own thread is not counted: it stands for the hardware. Every request still costs
// the polling thread the emulator's round trips (each usbfs call is relayed to its thread), so
// a second figure gives that floor: the same request through libusb's synchronous call, with
// nothing of ours around it.
//
// Runs itself under umockdev-wrapper when started without it.

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libusb.h>

#include "emulated_usb.hpp"
#include "morvex/protocol/usb/client.hpp"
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
using morvex::bench::thread_cpu_seconds;

constexpr auto polling_interval = 100ms;
constexpr auto events_interval = 25ms;
constexpr auto events_budget = 20ms;
constexpr std::uint8_t channels = morvex::bench::emulated_channels;

// The i-th emulated sensor on port i + 1.
void plug_sensor(morvex::testing::usb::sensor_bed& bed, int i) {
    bed.plug(morvex::bench::numbered_sensor(i), {static_cast<std::uint8_t>(i + 1)});
}

// One polled sensor: a reading asks channel 0, and each reply asks the next channel.
struct polled_sensor {
    std::shared_ptr<pu::client> client;
    std::uint64_t readings = 0;

    void attach() {
        client->set_channel_raw_received_callback([this](unsigned char ch, const std::vector<unsigned char>&) {
            if (ch + 1 < channels) {
                client->send_channel_raw_command(static_cast<std::uint8_t>(ch + 1), 0ms);
            } else {
                ++readings;
            }
        });
    }
};

void polled_sensors(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    auto bed = std::make_unique<morvex::testing::usb::sensor_bed>();
    for (int i = 0; i < count; ++i) {
        plug_sensor(*bed, i);
    }
    auto ctx = std::make_shared<pu::context>(events_budget, 0us);
    std::vector<std::unique_ptr<polled_sensor>> sensors;
    for (auto& device : pu::get_devices(ctx, {})) {
        auto s = std::make_unique<polled_sensor>();
        s->client = ctx->create<pu::client>([i = sensors.size()](std::shared_ptr<pu::context> c) {
            return std::make_shared<pu::client>(std::move(c), 50ms, fmt::format("{}", 100000 + i), 3);
        });
        s->attach();
        s->client->init(device);
        s->client->start();
        sensors.push_back(std::move(s));
    }

    double cpu = 0.0;
    double wall = 0.0;
    std::uint64_t readings = 0;
    for (auto _ : state) {
        for (auto& s : sensors) {
            s->readings = 0;
        }
        const auto begin = std::chrono::steady_clock::now();
        const double cpu_begin = thread_cpu_seconds();
        auto next_pass = begin;
        for (int pass = 0; pass < static_cast<int>(1s / events_interval); ++pass) {
            std::this_thread::sleep_until(next_pass);
            // Each sensor's polling timer fires every fourth pass, the sensors spread over them.
            for (std::size_t i = 0; i < sensors.size(); ++i) {
                if ((static_cast<std::size_t>(pass) + i) % (polling_interval / events_interval) == 0) {
                    sensors[i]->client->send_channel_raw_command(0, 0ms);
                }
            }
            static_cast<void>(ctx->process_events());
            next_pass += events_interval;
        }
        const double spent = thread_cpu_seconds() - cpu_begin;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(elapsed);
        cpu += spent;
        wall += elapsed;
        for (auto& s : sensors) {
            readings += s->readings;
        }
    }
    const double per_sensor = cpu / wall / static_cast<double>(sensors.size());
    state.counters["sensors"] = static_cast<double>(sensors.size());
    state.counters["cpu_ms_per_sensor_s"] = per_sensor * 1000.0;
    state.counters["core_percent_per_sensor"] = per_sensor * 100.0;
    state.counters["readings_per_sensor_s"] =
        static_cast<double>(readings) / wall / static_cast<double>(sensors.size());
    const double requests = static_cast<double>(readings) * channels;
    const double per_request_us = requests > 0 ? cpu / requests * 1e6 : 0.0;
    state.counters["cpu_us_per_request"] = per_request_us;
    fmt::print("usb polling, {} sensors: {:.3f} ms CPU per sensor per second = {:.3f}% of a core per sensor "
               "({:.0f} us per request)\n",
               sensors.size(), per_sensor * 1000.0, per_sensor * 100.0, per_request_us);
    for (auto& s : sensors) {
        s->client->stop();
    }
    ctx->clear_clients();
}

// The emulator's floor: one sensor's raw-value request made with libusb_control_transfer.
void synchronous_requests(benchmark::State& state) {
    auto bed = std::make_unique<morvex::testing::usb::sensor_bed>();
    plug_sensor(*bed, 0);
    auto ctx = std::make_shared<pu::context>(events_budget, 0us);
    auto devices = pu::get_devices(ctx, {});
    if (devices.empty() || !devices.front()->open()) {
        state.SkipWithError("the emulated sensor cannot be opened");
        return;
    }
    constexpr int requests = 400;
    unsigned char reply[pu::vendor_reply_length];
    double cpu = 0.0;
    int done = 0;
    for (auto _ : state) {
        const double begin = thread_cpu_seconds();
        for (int i = 0; i < requests; ++i) {
            const int got = ::libusb_control_transfer(devices.front()->usb_handle(), pu::vendor_request_in, pu::request::raw_code,
                                                      static_cast<std::uint16_t>(i % channels), 0, reply,
                                                      sizeof reply, 1000);
            done += got > 0 ? 1 : 0;
        }
        cpu += thread_cpu_seconds() - begin;
    }
    const double per_request_us = done > 0 ? cpu / done * 1e6 : 0.0;
    state.counters["cpu_us_per_request"] = per_request_us;
    fmt::print("usb floor: libusb's synchronous request through the emulator costs {:.0f} us CPU ({} of {} answered)\n",
               per_request_us, done, requests * static_cast<int>(state.iterations()));
    devices.front()->close();
}

BENCHMARK(synchronous_requests)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(polled_sensors)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!morvex::bench::runs_under_umockdev(argc, argv)) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
