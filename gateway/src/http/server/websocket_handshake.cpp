/*
 * Checks an HTTP request for a WebSocket upgrade and builds the reply. upgrade_refusal picks 400,
 * 426 or 0 from the request line and headers. switching_protocols_reply derives the accept value
 * from the client's key, and refusal_reply serializes a refusal, adding the supported version to a
 * 426.
 */
#include "http/server/websocket_handshake.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "http/server/reply.hpp"
#include "morvex/common/string/strings.hpp"

namespace morvex::gateway::http::server::websocket {

namespace {

bool has_token(const std::string& header_value, const std::string& token) {
    // The value is lower-cased and split on commas, so "keep-alive, Upgrade" holds the token
    // "upgrade".
    for (auto part : common::split(common::to_lower(header_value), ",")) {
        common::trim(part);
        if (part == token) {
            return true;
        }
    }
    return false;
}

// A header sent twice counts twice; upgrade_refusal requires exactly one key and one version.
std::size_t count_headers(const request& req, const std::string& name) {
    return static_cast<std::size_t>(
        std::count_if(req.headers.begin(), req.headers.end(), [&](const auto& h) { return h.first == name; }));
}

bool is_base64_digit(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/';
}

}  // namespace

bool asks_for_websocket(const request& req) { return has_token(req.header("upgrade"), "websocket"); }

bool is_upgrade_request(const request& req) { return req.method == "GET" && asks_for_websocket(req); }

bool is_valid_key(const std::string& key) {
    // 16 bytes are 22 base64 digits (128 of their 132 bits) and two padding characters.
    const std::string text = common::trim_copy(key);
    return text.size() == 24 && std::all_of(text.begin(), text.begin() + 22, is_base64_digit) &&
           text.compare(22, 2, "==") == 0;
}

int upgrade_refusal(const request& req) {
    // HTTP/1.0 gets 400; 1.1 and any later version pass.
    const bool http_1_1 = req.http_major > 1 || (req.http_major == 1 && req.http_minor >= 1);
    if (!http_1_1 || !has_token(req.header("connection"), "upgrade") || count_headers(req, "sec-websocket-key") != 1 ||
        !is_valid_key(req.header("sec-websocket-key")) || count_headers(req, "sec-websocket-version") != 1) {
        return 400;
    }
    // A single version header other than "13" gets 426, and refusal_reply then names 13.
    return common::trim_copy(req.header("sec-websocket-version")) == "13" ? 0 : 426;
}

std::string accept_key(const std::string& key) {
    // The trimmed key is joined with the handshake's fixed suffix, hashed with SHA-1 and
    // base64-encoded. The 20 digest bytes become 28 characters, well within the 64-byte buffer.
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

std::string refusal_reply(const response& reply) {
    std::string bytes;
    append_reply(bytes, reply, false, connection_header::close);
    if (reply.status == 426) {
        // The header goes right after the status line, at the first CRLF.
        bytes.insert(bytes.find("\r\n") + 2, "Sec-WebSocket-Version: 13\r\n");
    }
    return bytes;
}

}  // namespace morvex::gateway::http::server::websocket
