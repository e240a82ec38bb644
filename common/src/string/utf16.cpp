/*
 * Converts little-endian UTF-16 bytes to UTF-8. Each pair of bytes forms one code unit, and a high
 * surrogate followed by a low one becomes a single supplementary code point. Any unpaired
 * surrogate fails the whole conversion. Errors are logged and give an empty string, as does empty
 * input.
 */
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/string/strings.hpp"

namespace morvex::common {
namespace {

constexpr bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The low byte comes first: bytes 0x41 0x00 give unit 0x0041.
std::uint32_t unit_at(std::span<const std::uint8_t> bytes, std::size_t index) {
    return bytes[2 * index] | (static_cast<std::uint32_t>(bytes[2 * index + 1]) << 8);
}

// Emits one to four UTF-8 bytes depending on the range. For 0xE9, the two-byte form gives 0xC3
// 0xA9.
void append_utf8(std::string& text, std::uint32_t code_point) {
    if (code_point < 0x80) {
        text.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// Decodes an even number of bytes; on a surrogate error, returns nothing and sets reason.
std::optional<std::string> decode(std::span<const std::uint8_t> bytes, std::string& reason) {
    const std::size_t units = bytes.size() / 2;
    std::string text;
    // Each two-byte unit yields at most three UTF-8 bytes, and a surrogate pair's four bytes yield
    // four, so this reserve always suffices.
    text.reserve(bytes.size() * 3 / 2);
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = unit_at(bytes, i);
        if (is_low_surrogate(unit)) {
            reason = fmt::format("unpaired low surrogate 0x{:04X} at unit {}", unit, i);
            return std::nullopt;
        }
        if (!is_high_surrogate(unit)) {
            append_utf8(text, unit);
            continue;
        }
        // The low surrogate must be the very next unit. Reaching the end of input, or finding any
        // other unit, is an error.
        if (i + 1 == units || !is_low_surrogate(unit_at(bytes, i + 1))) {
            reason = fmt::format("high surrogate 0x{:04X} at unit {} without a low surrogate", unit, i);
            return std::nullopt;
        }
        const std::uint32_t low = unit_at(bytes, ++i);
        // For 0xD83D 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    }
    return text;
}

}  // namespace

std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
    // Odd sizes are refused before decoding, so unit_at never reads past the last byte.
    if (bytes.size() % 2 != 0) {
        MORVEX_LOG(error, "Invalid utf16le data. The size({}) must be even.", bytes.size());
        return {};
    }
    if (bytes.empty()) {
        return {};
    }
    try {
        std::string reason;
        if (auto text = decode(bytes, reason)) {
            return std::move(*text);
        }
        MORVEX_LOG(warning, "Failed to convert UTF-16LE to UTF-8: {}", reason);
    } catch (...) {
        MORVEX_LOG(warning, "Unexpected exception during UTF-16LE to UTF-8 conversion");
    }
    return {};
}

}  // namespace morvex::common
