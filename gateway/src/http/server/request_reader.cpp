#include "http/server/request_reader.hpp"

#include <algorithm>
#include <string_view>

#include "http/server/limits.hpp"
#include "http/server/request_rules.hpp"
#include "morvex/common/string/strings.hpp"

namespace morvex::gateway::http::server {

namespace {

request_reader& self(http_parser* parser) { return *static_cast<request_reader*>(parser->data); }

}  // namespace

request_reader::request_reader() {
    http_parser_init(&parser_, HTTP_REQUEST);
    parser_.data = this;
    http_parser_settings_init(&callbacks_);
    callbacks_.on_message_begin = &request_reader::on_message_begin;
    callbacks_.on_url = &request_reader::on_url;
    callbacks_.on_header_field = &request_reader::on_header_field;
    callbacks_.on_header_value = &request_reader::on_header_value;
    callbacks_.on_headers_complete = &request_reader::on_headers_complete;
    callbacks_.on_body = &request_reader::on_body;
    callbacks_.on_message_complete = &request_reader::on_message_complete;
}

std::size_t request_reader::feed(const char* data, std::size_t size) {
    if (unknown_method_) {
        return read_request_line(data, size);
    }
    std::size_t taken = 0;
    while (state_ == state::reading && taken < size) {
        const std::size_t at = taken;
        std::size_t offer = size - taken;
        if (!headers_complete_) {
            // Never let the parser see more head than the bound allows: a head that has not
            // ended within it is too large.
            if (head_bytes_ >= limits::max_head_bytes) {
                fail(431);
                break;
            }
            offer = std::min(offer, limits::max_head_bytes - head_bytes_);
        }
        const std::size_t parsed = http_parser_execute(&parser_, &callbacks_, data + taken, offer);
        if (!headers_complete_ && started_) {
            head_bytes_ += parsed;
        }
        taken += parsed;
        const auto error = HTTP_PARSER_ERRNO(&parser_);
        if (state_ == state::complete) {
            // A paused parser stops after the callback; the byte that ended the request counts.
            if (error == HPE_PAUSED) {
                http_parser_pause(&parser_, 0);
            }
            break;
        }
        if (state_ == state::failed) {
            break;
        }
        if (error == HPE_INVALID_METHOD) {
            // What the method is followed by tells a method not spoken here from a malformed head.
            unknown_method_ = true;
            return at + read_request_line(data + at, size - at);
        }
        if (error != HPE_OK) {
            fail(400);
            break;
        }
        if (request_.target.empty()) {
            // A method that arrives in pieces is kept until its target begins.
            keep_request_line(data + at, parsed);
        }
        if (parsed < offer) {
            // The parser stopped early without an error (an upgrade head): nothing more to take.
            break;
        }
    }
    return taken;
}

void request_reader::keep_request_line(const char* data, std::size_t size) {
    std::string_view bytes(data, size);
    if (request_line_.empty()) {
        // Empty lines before a request are skipped.
        const auto first = bytes.find_first_not_of("\r\n");
        bytes.remove_prefix(first == std::string_view::npos ? bytes.size() : first);
    }
    request_line_.append(
        bytes.substr(0, limits::max_head_bytes - std::min(request_line_.size(), limits::max_head_bytes)));
}

std::size_t request_reader::read_request_line(const char* data, std::size_t size) {
    keep_request_line(data, size);
    if (const auto end = request_line_.find('\n'); end != std::string::npos) {
        fail(unknown_method_status(std::string_view(request_line_).substr(0, end)));
    } else if (request_line_.size() >= limits::max_head_bytes) {
        fail(431);
    }
    return size;
}

bool request_reader::head_method() const {
    // The target begins only once the method has ended; an unknown method is none of ours.
    return !unknown_method_ && !request_.target.empty() && parser_.method == HTTP_HEAD;
}

bool request_reader::take_continue_request() {
    const bool requested = continue_requested_ && state_ == state::reading;
    continue_requested_ = false;
    return requested;
}

void request_reader::next() {
    request_ = request{};
    field_.clear();
    value_.clear();
    in_value_ = false;
    headers_complete_ = false;
    started_ = false;
    upgrade_ = false;
    continue_requested_ = false;
    head_bytes_ = 0;
    request_line_.clear();
    unknown_method_ = false;
    state_ = state::reading;
}

bool request_reader::commit_header() {
    if (!field_.empty() || !value_.empty()) {
        if (!is_token(field_)) {
            fail(400);
            return false;
        }
        request_.headers.emplace_back(common::to_lower(field_), value_);
    }
    field_.clear();
    value_.clear();
    in_value_ = false;
    return true;
}

void request_reader::fail(int status) {
    state_ = state::failed;
    failure_status_ = status;
}

int request_reader::on_message_begin(http_parser* parser) {
    self(parser).started_ = true;
    return 0;
}

int request_reader::on_url(http_parser* parser, const char* at, std::size_t length) {
    auto& reader = self(parser);
    reader.started_ = true;
    reader.request_.target.append(at, length);
    return 0;
}

int request_reader::on_header_field(http_parser* parser, const char* at, std::size_t length) {
    auto& reader = self(parser);
    if (reader.in_value_ && !reader.commit_header()) {
        return -1;
    }
    reader.field_.append(at, length);
    return 0;
}

int request_reader::on_header_value(http_parser* parser, const char* at, std::size_t length) {
    auto& reader = self(parser);
    reader.in_value_ = true;
    reader.value_.append(at, length);
    return 0;
}

int request_reader::on_headers_complete(http_parser* parser) {
    auto& reader = self(parser);
    if (!reader.commit_header()) {
        return -1;
    }
    reader.headers_complete_ = true;
    auto& req = reader.request_;
    req.method = http_method_str(static_cast<enum http_method>(parser->method));
    req.http_major = parser->http_major;
    req.http_minor = parser->http_minor;
    reader.keep_alive_ = http_should_keep_alive(parser) != 0;
    reader.upgrade_ = parser->upgrade != 0;
    if (const int status = transfer_coding_status(req); status != 0) {
        reader.fail(status);
        return -1;
    }
    if ((parser->flags & F_CHUNKED) != 0 && req.http_major == 1 && req.http_minor == 0) {
        // HTTP/1.0 has no transfer codings: a body so framed is not trusted past this request.
        reader.keep_alive_ = false;
    }
    if ((parser->flags & F_CONTENTLENGTH) != 0 && parser->content_length > limits::max_body_bytes) {
        reader.fail(413);
        return -1;
    }
    const bool has_body = (parser->flags & F_CHUNKED) != 0 ||
                          ((parser->flags & F_CONTENTLENGTH) != 0 && parser->content_length > 0);
    reader.continue_requested_ =
        has_body && (req.http_major > 1 || req.http_minor >= 1) &&
        common::to_lower(common::trim_copy(req.header("expect"))) == "100-continue";
    return 0;
}

int request_reader::on_body(http_parser* parser, const char* at, std::size_t length) {
    auto& reader = self(parser);
    if (reader.request_.body.size() + length > limits::max_body_bytes) {
        reader.fail(413);
        return -1;
    }
    reader.request_.body.append(at, length);
    return 0;
}

int request_reader::on_message_complete(http_parser* parser) {
    auto& reader = self(parser);
    reader.state_ = state::complete;
    http_parser_pause(parser, 1);
    return 0;
}

}  // namespace morvex::gateway::http::server
