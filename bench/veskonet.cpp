// Hub responses framed and parsed per second, and CPU time per response (the time column), for a
// realistic hub (8 devices of 4 channels) and a maximal one (255 devices of 16 channels with
// calibration points). The reader is fed from memory, as a socket's reads would fill it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "morvex/veskonet/tcp/response_reader.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// Writes the low width bytes of value, most significant first: width 2 with value 10 gives 0x00
// then 0x0A.
void put_be(bytes& out, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_serial(bytes& out, int device) {
    // The serial is seven characters, "D" and 100000 plus device, so device 7 gives "D100007" and
    // device 254 gives "D100254".
    const std::string serial = "D" + std::to_string(100000 + device);
    out.insert(out.end(), serial.begin(), serial.end());
}

// One device's header, name and channels, as in a list response or a device connect event.
void put_description(bytes& out, int device, int channels, bool calpoints) {
    put_serial(out, device);
    out.insert(out.end(), {1, 0, 1});
    // The four-byte field is 0x10 with calpoints and 0 without; with it, each channel below
    // carries six 8-byte values.
    put_be(out, calpoints ? 0x10 : 0, 4);
    const std::string name = "probe " + std::to_string(device);
    // The channel count and the name length each take one byte, so 16 channels and "probe 254" (9
    // bytes) both fit.
    out.push_back(static_cast<std::uint8_t>(channels));
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    for (int c = 0; c < channels; ++c) {
        put_be(out, 10 + c, 2);
        if (calpoints) {
            for (int k = 0; k < 6; ++k) {
                double v = k;
                std::uint64_t bits;
                // Copies the double's bit pattern into an integer so put_be can send it
                // big-endian, unchanged.
                std::memcpy(&bits, &v, 8);
                put_be(out, bits, 8);
            }
        }
    }
}

void feed(morvex::veskonet::tcp::response_reader& reader, const bytes& stream) {
    std::size_t at = 0;
    while (at < stream.size()) {
        // The reader sets how many bytes it wants next, and feed copies exactly that many. It
        // stops at the stream's end or when consume returns false.
        auto want = reader.next_buffer();
        std::memcpy(want.data(), stream.data() + at, want.size());
        at += want.size();
        if (!reader.consume()) {
            return;
        }
    }
}

// A reader with every device subscribed and connected.
void prepare(morvex::veskonet::tcp::response_reader& reader, int devices, int channels, bool calpoints) {
    bytes setup;
    for (int d = 0; d < devices; ++d) {
        // Each device's setup message reuses the serial and description of the responses, so the
        // reader knows every serial that data_response later sends.
        setup.insert(setup.end(), {2, 0});
        put_serial(setup, d);
        setup.push_back(5);
        put_be(setup, 0, 8);
        put_description(setup, d, channels, calpoints);
    }
    feed(reader, setup);
}

bytes data_response(int devices, int channels) {
    // Size: 9 bytes, plus for each device 7 serial bytes and 6 per channel. That is 257 bytes for
    // 8 devices of 4 channels and 26274 for 255 of 16.
    bytes out{4};
    put_be(out, 1, 8);
    for (int d = 0; d < devices; ++d) {
        put_serial(out, d);
        for (int c = 0; c < channels; ++c) {
            out.insert(out.end(), {static_cast<std::uint8_t>(c + 1), 0});
            put_be(out, 0x41AC0000, 4);  // 21.5f
        }
    }
    return out;
}

bytes list_response(int devices, int channels, bool calpoints) {
    // The device count is one byte, so 255 is the most devices a list response can hold.
    bytes out{1, static_cast<std::uint8_t>(devices)};
    for (int d = 0; d < devices; ++d) {
        put_description(out, d, channels, calpoints);
    }
    return out;
}

void set_counter(benchmark::State& state, std::size_t size) {
    // Each iteration feeds one whole response, so items are iterations and bytes are iterations
    // times the response size.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["bytes_per_response"] = static_cast<double>(size);
}

void data_responses(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    morvex::veskonet::tcp::response_reader reader("bench:0");
    std::size_t values = 0;
    // Counting the blocks, then passing the count to DoNotOptimize, keeps the parsed results from
    // being optimised away.
    reader.callbacks.data_response = [&](const auto&, const auto&, const auto& blocks) { values += blocks.size(); };
    prepare(reader, devices, channels, state.range(2) != 0);
    const bytes response = data_response(devices, channels);
    for (auto _ : state) {
        feed(reader, response);
    }
    benchmark::DoNotOptimize(values);
    set_counter(state, response.size());
}

void list_responses(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    morvex::veskonet::tcp::response_reader reader("bench:0");
    std::size_t listed = 0;
    // Unlike data_responses, no prepare is called: a list response describes its devices itself.
    reader.callbacks.list_response = [&](const auto&, const auto& headers, const auto&, const auto&, const auto&) {
        listed += headers.size();
    };
    const bytes response = list_response(devices, channels, state.range(2) != 0);
    for (auto _ : state) {
        feed(reader, response);
    }
    benchmark::DoNotOptimize(listed);
    set_counter(state, response.size());
}

}  // namespace

// devices, channels, calibration points
BENCHMARK(data_responses)->Args({8, 4, 0})->Args({255, 16, 1});
BENCHMARK(list_responses)->Args({8, 4, 0})->Args({255, 16, 1});
BENCHMARK_MAIN();
