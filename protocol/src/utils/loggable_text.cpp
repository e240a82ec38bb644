/*
 * Control bytes and 0x7F become escapes, while bytes from 0x80 up are copied unchanged: "a\nb"
 * logs as a\x0Ab, and a 70-byte text keeps 64 bytes followed by "...".
 */
#include "utils/loggable_text.hpp"

#include <fmt/format.h>

namespace morvex::protocol::detail {

std::string loggable_text(const std::string& text) {
    std::string result;
    const auto kept = text.size() < loggable_text_limit ? text.size() : loggable_text_limit;
    for (std::size_t i = 0; i < kept; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            result += fmt::format("\\x{:02X}", byte);
        } else {
            result += text[i];
        }
    }
    if (kept < text.size()) {
        result += "...";
    }
    return result;
}

}  // namespace morvex::protocol::detail
