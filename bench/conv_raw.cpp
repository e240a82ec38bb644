// Cost of one raw conversion, per chip id of the dispatch table and over all of them.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "morvex/protocol/conversion/conv_raw.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// The raw bytes and the calibration bytes handed together to one conversion.
struct sample {
    bytes raw;
    bytes cal;
};

// Little-endian bytes of a float's bit pattern. For example, 0.5f has bits 0x3F000000 and gives
// {0x00, 0x00, 0x00, 0x3F}, the bytes of a0 in factor_cal.
bytes le_float(float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// a0 = 0.5, a1 = 0.25, a2 = 0 after four unread bytes.
const bytes factor_cal{0, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x00};
// The MS5611 data sheet's coefficients C1 to C6, little-endian.
const bytes ms5611_cal{0xBF, 0x9C, 0x3C, 0x90, 0x15, 0x5B, 0xF2, 0x5A, 0xB8, 0x82, 0x98, 0x6E};
// D1 = 9085466, D2 = 8569150, little-endian.
const bytes ms5611_raw{0x1A, 0xA2, 0x8A, 0x3E, 0xC1, 0x82};

// A reading that each converter accepts: status 1, non-zero multiplier, valid light codes.
sample sample_for(std::uint16_t chip_id) {
    // Chips 21 and 190 take both MS5611 readings. Chips 22 and 191 take only the last three bytes
    // (D2). Chips 108 to 110 take one float with factor_cal. Every other id gets the same 16 bytes
    // and no calibration.
    switch (chip_id) {
    case 21:
    case 190:
        return {ms5611_raw, ms5611_cal};
    case 22:
    case 191:
        return {{ms5611_raw.begin() + 3, ms5611_raw.end()}, ms5611_cal};
    case 108:
        return {le_float(100000.0f), factor_cal};
    case 109:
        return {le_float(25.0f), factor_cal};
    case 110:
        return {le_float(50.0f), factor_cal};
    default:
        return {{0x01, 0x02, 0x01, 0x03, 0x05, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0}, {}};
    }
}

// Elapsed time divided by the number of conversions (printed in seconds with an SI prefix: "12.3ns").
benchmark::Counter per_conversion(double conversions) {
    // kIsRate divides the count by the elapsed time, and kInvert turns that into elapsed time per
    // conversion.
    return benchmark::Counter(conversions, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The sample is built before the timed loop, so only conv_raw is measured. Its sizes fit in
// uint8_t because no sample exceeds 16 bytes.
void convert_one(benchmark::State& state, std::uint16_t chip_id) {
    const auto s = sample_for(chip_id);
    morvex::protocol::quantity out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(morvex::protocol::conv_raw(out, chip_id, s.raw.data(),
                                                            static_cast<std::uint8_t>(s.raw.size()),
                                                            s.cal.data(), static_cast<std::uint8_t>(s.cal.size())));
        // Marking out as used keeps the compiler from dropping the writes of conv_raw.
        benchmark::DoNotOptimize(out);
    }
    state.counters["time_per_conversion"] =
        per_conversion(static_cast<double>(state.iterations()));
}

void convert_all(benchmark::State& state) {
    // The samples are prepared outside the timed loop, in the same order as ids, so samples[i]
    // belongs to ids[i].
    const auto ids = morvex::protocol::converted_chip_ids();
    std::vector<sample> samples;
    for (const auto id : ids) {
        samples.push_back(sample_for(id));
    }
    morvex::protocol::quantity out{};
    for (auto _ : state) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto& s = samples[i];
            benchmark::DoNotOptimize(morvex::protocol::conv_raw(out, ids[i], s.raw.data(),
                                                                static_cast<std::uint8_t>(s.raw.size()),
                                                                s.cal.data(),
                                                                static_cast<std::uint8_t>(s.cal.size())));
            benchmark::DoNotOptimize(out);
        }
    }
    // Each iteration converts once per chip id. For example, 1000 iterations over 40 ids count
    // 40000 conversions.
    const double conversions = static_cast<double>(state.iterations()) * static_cast<double>(ids.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(conversions));
    state.counters["time_per_conversion"] =
        per_conversion(conversions);
}

// A namespace-scope initializer, so the benchmarks are registered during static initialization,
// before BENCHMARK_MAIN's main runs: one over all ids and one per id.
const bool registered = [] {
    benchmark::RegisterBenchmark("conv_raw/all_chip_ids", convert_all);
    for (const auto id : morvex::protocol::converted_chip_ids()) {
        benchmark::RegisterBenchmark(("conv_raw/chip_" + std::to_string(id)).c_str(), convert_one, id);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
