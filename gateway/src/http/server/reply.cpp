/*
 * Builds reply bytes: the status line with http_parser's reason phrase, Content-Type, an optional
 * Content-Length from the body text, an optional Connection header, and compact JSON error bodies.
 */
#include "http/server/reply.hpp"

#include <http_parser.h>

#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace morvex::gateway::http::server {

std::string reason_phrase(int status) { return http_status_str(static_cast<enum http_status>(status)); }

void append_reply_head(std::string& out, const response& reply, connection_header connection, bool state_length) {
    fmt::format_to(std::back_inserter(out), "HTTP/1.1 {} {}\r\nContent-Type: {}\r\n", reply.status,
                   http_status_str(static_cast<enum http_status>(reply.status)), reply.content_type);
    if (state_length) {
        // Taken from the body even for a HEAD, whose body is not sent, so the length matches the
        // GET's.
        fmt::format_to(std::back_inserter(out), "Content-Length: {}\r\n", reply.text().size());
    }
    // none writes no Connection header at all.
    if (connection == connection_header::keep_alive) {
        out += "Connection: keep-alive\r\n";
    } else if (connection == connection_header::close) {
        out += "Connection: close\r\n";
    }
    out += "\r\n";
}

void append_reply(std::string& out, const response& reply, bool head_request, connection_header connection) {
    append_reply_head(out, reply, connection);
    if (!head_request) {
        out += reply.text();
    }
}

std::string error_body(int status) {
    // Dumped compact, with invalid UTF-8 replaced rather than throwing; 404 gives {"error":"Not
    // Found"}.
    return nlohmann::json{{"error", reason_phrase(status)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace morvex::gateway::http::server
