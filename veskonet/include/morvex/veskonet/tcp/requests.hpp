#pragma once

// The eight requests of the veskonet TCP protocol as the bytes that go on the wire: one code byte,
// then the request's fixed payload in big-endian order (list, data and ping have none).

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morvex::veskonet::requests {

enum class code : std::uint8_t {
    hello = 0,
    list = 1,
    subscribe = 2,
    unsubscribe = 3,
    data = 4,
    poll = 5,
    align = 6,
    ping = 7,
};

// One request as written: at most one code byte and eight payload bytes.
struct frame {
    std::array<std::uint8_t, 9> bytes{};
    std::uint8_t size{0};

    requests::code code() const { return static_cast<requests::code>(bytes[0]); }
    std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

frame hello_frame(std::uint8_t first, std::uint8_t second);
frame list_frame();
// Empty when the serial does not fit the serial field (logged there).
std::optional<frame> subscribe_frame(const std::string& serial);
std::optional<frame> unsubscribe_frame(const std::string& serial);
frame data_frame();
// The count of microseconds cut to its low 32 bits.
frame poll_frame(std::chrono::microseconds duration);
frame align_frame(std::int64_t value);
frame ping_frame();

}  // namespace morvex::veskonet::requests
