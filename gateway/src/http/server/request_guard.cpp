#include "http/server/request_guard.hpp"

#include <vector>

#include "morvex/common/string/strings.hpp"

namespace morvex::gateway::http::server {

namespace {

std::vector<std::string> values_of(const request& req, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& [key, value] : req.headers) {
        if (key == name) {
            values.push_back(value);
        }
    }
    return values;
}

std::string joined(const std::vector<std::string>& values) { return common::join(values, ", "); }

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

std::optional<guard_refusal> check_request(const request& req) {
    const auto hosts = values_of(req, "host");
    const bool http_1_1 = req.http_major > 1 || (req.http_major == 1 && req.http_minor >= 1);
    if (hosts.empty() && http_1_1) {
        return guard_refusal{400, guard_reason::missing_host, {}};
    }
    if (hosts.size() > 1) {
        return guard_refusal{400, guard_reason::repeated_host, joined(hosts)};
    }
    if (hosts.size() == 1 && !is_local_host(hosts.front())) {
        return guard_refusal{403, guard_reason::foreign_host, hosts.front()};
    }
    const auto origins = values_of(req, "origin");
    if (origins.size() > 1) {
        return guard_refusal{403, guard_reason::repeated_origin, joined(origins)};
    }
    if (origins.size() == 1 && !is_local_origin(origins.front())) {
        return guard_refusal{403, guard_reason::foreign_origin, origins.front()};
    }
    return std::nullopt;
}

const char* describe(guard_reason reason) {
    switch (reason) {
        case guard_reason::missing_host:
            return "no Host header";
        case guard_reason::repeated_host:
            return "more than one Host header";
        case guard_reason::foreign_host:
            return "Host names another host";
        case guard_reason::repeated_origin:
            return "more than one Origin header";
        case guard_reason::foreign_origin:
            return "Origin is not a page of this host";
    }
    return "unknown reason";
}

}  // namespace morvex::gateway::http::server
