// Device updates through the vault (post, patch of both documents, MQTT and WebSocket hooks
// with handles that only count), and the measurements reply built from a store copy.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/gateway/vault/json/measurement.hpp"
#include "morvex/gateway/vault/manager.hpp"

namespace {

using nlohmann::json;

// The seven channel names, in the order they take in each device's channel_list; the documents and
// the patches walk the same list, so every patch path names a channel the device has.
const std::vector<std::string> seven_channels{"atmospheric_pressure", "temperature", "relative_humidity", "dew_point",
                                              "humidex",              "heat_index",  "altitude"};

// Every value carries the same timestamp and unit, so a patch differs from the stored document
// only in its magnitudes.
json value(double magnitude) {
    return {{"magnitude", magnitude}, {"timestamp", "2026-01-02T03:04:05.678Z"}, {"unit", "°C"}};
}

// With exhaustive set, each channel also gets an uncalibrated_value and an empty user_calibration:
// that is the second document given to add_device, beside the plain one.
json device(const std::string& serial, bool exhaustive) {
    json document = {{"model", "VCP-WYL520"},
                     {"info", {{"serial", serial}, {"product", "VCP-WYL520"}, {"vendor", "Morvex technologies inc."}}},
                     {"config", {{"protocol", {{"usb", true}, {"vcp", true}}}}},
                     {"connections", {{"usb", {{"address", 1}, {"bus", 2}}}}}};
    document["channel_list"] = seven_channels;
    for (const auto& channel : seven_channels) {
        document["channels"][channel] = {{"period_ms", 50}, {"value", value(21.5)}};
        if (exhaustive) {
            document["channels"][channel]["uncalibrated_value"] = value(21.5);
            document["channels"][channel]["user_calibration"] = json::array();
        }
    }
    return document;
}

// One replace of each channel's value, plus one of its uncalibrated_value when exhaustive: 7
// operations for the device document, 14 for the exhaustive one.
json patch(double magnitude, bool exhaustive) {
    json operations = json::array();
    for (const auto& channel : seven_channels) {
        operations.push_back({{"op", "replace"}, {"path", "/channels/" + channel + "/value"}, {"value", value(magnitude)}});
        if (exhaustive) {
            operations.push_back(
                {{"op", "replace"}, {"path", "/channels/" + channel + "/uncalibrated_value"}, {"value", value(magnitude)}});
        }
    }
    return operations;
}

struct counting_vault {
    counting_vault() {
        morvex::gateway::mqtt::handle::manager mqtt;
        mqtt.publish = [this](const std::string&, const std::string& payload) { published += payload.size() > 0; };
        morvex::gateway::ws::handle::manager ws;
        ws.send_message = [this](const json& message) { sent += message.is_object(); };
        vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, mqtt, ws);
    }
    void add(int count) {
        for (int i = 0; i < count; ++i) {
            const auto serial = "SIM" + std::to_string(1000 + i);
            vault->add_device(serial, "usbvesko", "VCP-WYL520", device(serial, false), json::object(),
                              device(serial, true), json::object());
        }
        // Runs the handlers queued on io by then, so the store holds every added device before
        // timing starts.
        io.poll();
    }

    // Declared before vault, so io is already constructed when vault's initializer takes its
    // executor.
    asio::io_context io;
    std::shared_ptr<morvex::gateway::vault::manager> vault =
        std::make_shared<morvex::gateway::vault::manager>(io.get_executor(), "bench", json::object());
    std::size_t published = 0;
    std::size_t sent = 0;
};

// One update of one device of seven channels: posted, both patches applied, every hook run.
void vault_update_7_channels(benchmark::State& state) {
    counting_vault bench;
    bench.add(1);
    const auto device_patch = patch(22.5, false);
    const auto exhaustive_patch = patch(22.5, true);
    for (auto _ : state) {
        bench.vault->update_device("SIM1000", "usbvesko", device_patch, exhaustive_patch);
        // An io_context whose poll ran out of work stays stopped, and poll does nothing until
        // restart; without it only the first update would reach the hooks.
        bench.io.restart();
        bench.io.poll();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["updates_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // One publish per timed update, plus three more, is expected in all.
    if (bench.published != static_cast<std::size_t>(state.iterations()) + 3) {
        state.SkipWithError("hooks did not run once per update");
    }
}
BENCHMARK(vault_update_7_channels);

// The measurements reply: a copy of the store, the entries, the compact text.
void vault_measurements_reply(benchmark::State& state) {
    counting_vault bench;
    bench.add(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto entries = morvex::gateway::vault::get_measurements(bench.vault->usb_devices());
        const auto text = morvex::common::json::dump(entries);
        bytes += text.size();
        // Keeps the dumped text from being optimised away.
        benchmark::DoNotOptimize(text.data());
    }
    // Summed over all iterations, so the reported rate is reply bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["devices"] = static_cast<double>(state.range(0));
}
// Store sizes from 1 to 1000 devices show how the copy, the entries and the text grow with the
// device count.
BENCHMARK(vault_measurements_reply)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
