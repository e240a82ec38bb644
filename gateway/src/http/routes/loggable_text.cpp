/*
 * Escapes client text for a log line so that control bytes and non-ASCII bytes cannot break the
 * line.
 */
#include "http/routes/loggable_text.hpp"

#include <fmt/format.h>

namespace morvex::gateway::http::routes::detail {

std::string loggable_text(const std::string& text) {
    constexpr std::size_t limit = 64;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Example: "a\nb" becomes a\x0Ab. A backslash becomes \x5C, so every \x in the output is
        // an escape.
        if (byte < 0x20 || byte > 0x7E || byte == '\\') {
            out += fmt::format("\\x{:02X}", byte);
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    if (text.size() > limit) {
        out += "...";
    }
    return out;
}

}  // namespace morvex::gateway::http::routes::detail
