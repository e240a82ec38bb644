/*
 * Makes text fit for a log line: it keeps at most the first 64 bytes, writes bytes below 0x20 and
 * 0x7F as \xHH, and copies bytes from 0x80 up unchanged.
 */
#include "sim/loggable.hpp"

#include <fmt/format.h>

namespace morvex::device::sim::detail {

namespace {
constexpr std::size_t limit = 64;
}

std::string loggable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\x{:02X}", byte);
        } else {
            out += text[i];
        }
    }
    // The marker depends on the input length. A 64-byte input gets no "...", and the escapes can
    // make the output longer than 64 characters.
    if (text.size() > limit) {
        out += "...";
    }
    return out;
}

}  // namespace morvex::device::sim::detail
