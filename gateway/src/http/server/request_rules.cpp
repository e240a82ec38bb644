#include "http/server/request_rules.hpp"

#include <http_parser.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "morvex/common/string/strings.hpp"

namespace morvex::gateway::http::server {

namespace {

// Whether text parses to its end as a request head.
bool parses_as_head(const std::string& text) {
    http_parser parser{};
    http_parser_init(&parser, HTTP_REQUEST);
    bool complete = false;
    parser.data = &complete;
    http_parser_settings callbacks{};
    http_parser_settings_init(&callbacks);
    callbacks.on_headers_complete = [](http_parser* p) {
        *static_cast<bool*>(p->data) = true;
        return 0;
    };
    const std::size_t parsed = http_parser_execute(&parser, &callbacks, text.data(), text.size());
    return complete && parsed == text.size() && HTTP_PARSER_ERRNO(&parser) == HPE_OK;
}

std::vector<std::string> transfer_codings(const request& req, bool& present) {
    std::vector<std::string> codings;
    present = false;
    for (const auto& [name, value] : req.headers) {
        if (name != "transfer-encoding") {
            continue;
        }
        present = true;
        // A list: empty elements are allowed and mean nothing.
        for (const auto& element : common::split(value, ",")) {
            const std::string coding = common::to_lower(common::trim_copy(element));
            if (!coding.empty()) {
                codings.push_back(coding);
            }
        }
    }
    return codings;
}

}  // namespace

bool is_token(std::string_view text) {
    static constexpr std::string_view others = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x80 && std::isalnum(byte) != 0) || others.find(c) != std::string_view::npos;
    });
}

int unknown_method_status(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos || !is_token(line.substr(0, space))) {
        return 400;
    }
    // Method names are case-sensitive, and any token is one: the line is judged as it would be
    // with a method known here.
    const std::string known = "GET" + std::string(line.substr(space)) + "\r\n\r\n";
    return parses_as_head(known) ? 501 : 400;
}

int transfer_coding_status(const request& req) {
    bool present = false;
    const auto codings = transfer_codings(req, present);
    if (!present) {
        return 0;
    }
    if (codings.empty() || codings.back() != "chunked" || std::count(codings.begin(), codings.end(), "chunked") > 1) {
        return 400;
    }
    return codings.size() > 1 ? 501 : 0;
}

}  // namespace morvex::gateway::http::server
