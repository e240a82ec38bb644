#include "http/server/websocket_handshake.hpp"

#include <openssl/evp.h>

#include "morvex/common/string/strings.hpp"

namespace morvex::gateway::http::server::websocket {

namespace {

bool has_token(const std::string& header_value, const std::string& token) {
    for (auto part : common::split(common::to_lower(header_value), ",")) {
        common::trim(part);
        if (part == token) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_upgrade_request(const request& req) {
    return (req.method == "GET") && has_token(req.header("upgrade"), "websocket");
}

bool is_valid_upgrade(const request& req) {
    return has_token(req.header("connection"), "upgrade") &&
           common::trim_copy(req.header("sec-websocket-version")) == "13" &&
           !common::trim_copy(req.header("sec-websocket-key")).empty();
}

std::string accept_key(const std::string& key) {
    const std::string text = common::trim_copy(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    EVP_Digest(text.data(), text.size(), digest, &digest_size, EVP_sha1(), nullptr);
    unsigned char encoded[64];
    const int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encoded_size));
}

std::string switching_protocols_reply(const request& req) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept_key(req.header("sec-websocket-key")) + "\r\n\r\n";
}

}  // namespace morvex::gateway::http::server::websocket
