#include "http/server/request_guard.hpp"

#include <algorithm>

#include "morvex/common/string/strings.hpp"

namespace morvex::gateway::http::server {

namespace {

bool has_header(const request& req, const std::string& name) {
    return std::any_of(req.headers.begin(), req.headers.end(), [&](const auto& h) { return h.first == name; });
}

bool is_port(const std::string& text) { return text.empty() || (text.size() <= 5 && common::is_digit(text)); }

}  // namespace

bool is_local_host(const std::string& host) {
    const std::string text = common::to_lower(common::trim_copy(host));
    std::string name = text;
    std::string port;
    if (common::starts_with(text, "[")) {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            return false;
        }
        name = text.substr(0, close + 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            port = rest.substr(1);
            if (port.empty()) {
                return false;
            }
        }
    } else if (const auto colon = text.find(':'); colon != std::string::npos) {
        name = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) {
            return false;
        }
    }
    if (!is_port(port)) {
        return false;
    }
    return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

bool is_local_origin(const std::string& origin) {
    const std::string text = common::to_lower(common::trim_copy(origin));
    for (const std::string scheme : {"http://", "https://"}) {
        if (common::starts_with(text, scheme)) {
            std::string host = text.substr(scheme.size());
            if (!host.empty() && host.back() == '/') {
                host.pop_back();
            }
            return host.find('/') == std::string::npos && is_local_host(host);
        }
    }
    return false;
}

bool is_allowed(const request& req) {
    if (has_header(req, "host") && !is_local_host(req.header("host"))) {
        return false;
    }
    if (has_header(req, "origin") && !is_local_origin(req.header("origin"))) {
        return false;
    }
    return true;
}

}  // namespace morvex::gateway::http::server
