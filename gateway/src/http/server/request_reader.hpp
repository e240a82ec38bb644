#pragma once

// Reads requests from a byte stream, one at a time, within the head and body bounds.

#include <http_parser.h>

#include <cstddef>
#include <string>

#include "morvex/gateway/http/server/request.hpp"

namespace morvex::gateway::http::server {

class request_reader {
public:
    enum class state { reading, complete, failed };

    request_reader();
    request_reader(const request_reader&) = delete;
    request_reader& operator=(const request_reader&) = delete;

    // Parses from data; returns how many bytes it took. It stops after a complete request (the
    // rest belongs to the next one) and on failure.
    std::size_t feed(const char* data, std::size_t size);
    state current() const { return state_; }
    // The status to refuse with after a failure: 400, 413, 431, or 501 for a method or a
    // transfer coding not spoken here.
    int failure_status() const { return failure_status_; }
    // The request read, once complete.
    request& current_request() { return request_; }
    bool keep_alive() const { return keep_alive_; }
    bool is_upgrade() const { return upgrade_; }
    // The head asked for "100-continue" and its body has not all arrived yet; cleared by the call.
    bool take_continue_request();
    // Whether the method of the current request, read to its end, is HEAD (known before its
    // head is complete, so that a refusal of it is also sent without a body).
    bool head_method() const;
    // Whether any byte of the current request has arrived.
    bool started() const { return started_; }
    // Gets ready for the next request after a complete one.
    void next();

private:
    static int on_message_begin(http_parser* parser);
    static int on_url(http_parser* parser, const char* at, std::size_t length);
    static int on_header_field(http_parser* parser, const char* at, std::size_t length);
    static int on_header_value(http_parser* parser, const char* at, std::size_t length);
    static int on_headers_complete(http_parser* parser);
    static int on_body(http_parser* parser, const char* at, std::size_t length);
    static int on_message_complete(http_parser* parser);

    // Adds the header read so far; false (and the reader failed with 400) when its name is not
    // a token, as with white space before the colon.
    bool commit_header();
    void fail(int status);
    // Keeps the start of the request line (bounded), so that a method http_parser does not know
    // can be judged with the line it begins.
    void keep_request_line(const char* data, std::size_t size);
    // After an unknown method: takes the rest of the request line, then fails with its status.
    std::size_t read_request_line(const char* data, std::size_t size);

    http_parser parser_{};
    http_parser_settings callbacks_{};
    request request_;
    std::string field_;
    std::string value_;
    bool in_value_ = false;
    bool headers_complete_ = false;
    bool started_ = false;
    bool keep_alive_ = true;
    bool upgrade_ = false;
    bool continue_requested_ = false;
    std::string request_line_;
    bool unknown_method_ = false;
    std::size_t head_bytes_ = 0;
    state state_ = state::reading;
    int failure_status_ = 400;
};

}  // namespace morvex::gateway::http::server
