/*
 * Makes text fit for a log line. It cuts the text to at most limit bytes without splitting a UTF-8
 * sequence, writes each control byte as \xHH, and adds "..." when anything was cut.
 */
#include "morvex/common/log/loggable_text.hpp"

namespace morvex::common {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
// A UTF-8 sequence has at most three continuation bytes after its lead byte.
constexpr std::size_t longest_utf8_tail = 3;

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes to keep: the limit, moved back to the start of a UTF-8 sequence it would split.
std::size_t kept_size(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    // text[limit] is the first byte dropped; while it is a continuation byte, kept backs up toward
    // the lead byte. Example: "é" is C3 A9 with limit 1; text[1] is A9, so kept becomes 0.
    std::size_t kept = limit;
    for (std::size_t step = 0; step < longest_utf8_tail && kept > 0; ++step) {
        if (!is_utf8_continuation(static_cast<unsigned char>(text[kept]))) {
            break;
        }
        --kept;
    }
    // Still on a continuation byte after three steps means the input is not valid UTF-8, so the
    // plain limit is kept.
    return is_utf8_continuation(static_cast<unsigned char>(text[kept])) ? limit : kept;
}

}  // namespace

std::string loggable_text(std::string_view text, std::size_t limit) {
    const std::size_t kept = kept_size(text, limit);
    std::string result;
    // The extra 3 bytes are for "..."; escapes can still make the result grow.
    result.reserve(kept + 3);
    for (const char c : text.substr(0, kept)) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_control(byte)) {
            result += "\\x";
            // The high nibble comes first, so 0x1B becomes "\x1B".
            result += hex_digits[byte >> 4];
            result += hex_digits[byte & 0x0F];
        } else {
            result += c;
        }
    }
    if (kept < text.size()) {
        result += "...";
    }
    return result;
}

}  // namespace morvex::common
