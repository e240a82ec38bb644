#pragma once

// Small helpers of the veskonet tests: hex text to bytes, feeding a reader from memory, log
// lookups, and running an event loop until a condition holds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "morvex/testing/hub_emulator.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/veskonet/tcp/response_reader.hpp"

namespace morvex::veskonet::testing {

using bytes = std::vector<std::uint8_t>;

// "00 28 9b" or "00289b": spaces are ignored.
inline bytes from_hex(const std::string& text) {
    bytes out;
    std::string digits;
    for (const char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string to_hex(const std::uint8_t* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

inline bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Text as its bytes.
inline bytes ascii(const std::string& text) { return bytes(text.begin(), text.end()); }

struct feed_result {
    bool ok{true};             // no protocol error
    std::size_t consumed{0};   // bytes taken
    std::size_t reads{0};      // reads the reader asked for
    bool at_header{false};     // the reader waits for a response code afterwards
};

// Gives the reader the bytes in the pieces it asks for, stopping at a protocol error or when the
// bytes run out in the middle of a piece.
inline feed_result feed(tcp::response_reader& reader, const bytes& stream) {
    feed_result result;
    std::size_t at = 0;
    while (at < stream.size()) {
        auto want = reader.next_buffer();
        if (stream.size() - at < want.size()) {
            break;
        }
        std::copy(stream.begin() + static_cast<std::ptrdiff_t>(at),
                  stream.begin() + static_cast<std::ptrdiff_t>(at + want.size()), want.begin());
        at += want.size();
        ++result.reads;
        if (!reader.consume()) {
            result.ok = false;
            break;
        }
    }
    result.consumed = at;
    result.at_header = result.ok && reader.next_buffer().size() == 1;
    return result;
}

inline bool logged(const morvex::testing::log_capture& log, const std::string& level, const std::string& text) {
    for (const std::string& line : log.lines()) {
        if (line.rfind("[" + level + "] ", 0) == 0 && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

inline std::size_t count_logged(const morvex::testing::log_capture& log, const std::string& text) {
    std::size_t count = 0;
    for (const std::string& line : log.lines()) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// Runs the loop in short slices until the condition holds or ten seconds pass; the emulator's
// output is read between slices. False when the condition never held.
inline bool run_until(asio::io_context& io, const std::function<bool()>& done,
                      morvex::testing::hub_emulator* emulator = nullptr,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        io.restart();
        io.run_for(std::chrono::milliseconds(5));
        if (emulator != nullptr) {
            emulator->pump();
        }
    }
    return true;
}

}  // namespace morvex::veskonet::testing
