/*
 * Decides how the server answers a client's close frame. The payload is read as a two-byte code,
 * high byte first, followed by a reason, and each malformed case maps to the code sent back.
 */
#include "http/server/websocket_close.hpp"

#include <string_view>

#include "http/server/utf8_validator.hpp"
#include "http/server/websocket_frame.hpp"

namespace morvex::gateway::http::server::websocket {

bool is_receivable_close_code(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

std::uint16_t close_reply_code(const std::string& payload) {
    if (payload.empty()) {
        return close_code::normal;
    }
    if (payload.size() == 1) {
        return close_code::protocol_error;
    }
    // The first two bytes form the code, high byte first: bytes 0x03 0xE8 give 1000.
    const auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                                 static_cast<std::uint8_t>(payload[1]));
    if (!is_receivable_close_code(code)) {
        return close_code::protocol_error;
    }
    if (!is_valid_utf8(std::string_view(payload).substr(2))) {
        return close_code::invalid_payload;
    }
    return code;
}

}  // namespace morvex::gateway::http::server::websocket
