#include "morvex/gateway/http/server/service.hpp"

#include <utility>

#include "http/server/url.hpp"

namespace morvex::gateway::http::server {

namespace {

bool is_parameter(const std::string& segment) {
    return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

std::vector<std::string> split_raw(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
    if (path.empty()) {
        return segments;
    }
    while (true) {
        const auto end = path.find('/', start);
        segments.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return segments;
}

}  // namespace

std::vector<std::string> split_path(const std::string& raw_path) {
    auto segments = split_raw(raw_path);
    for (auto& segment : segments) {
        segment = percent_decode(segment, false);
    }
    return segments;
}

void service::add(const std::string& method, const std::string& path, handler route_handler) {
    routes_.push_back(route{method, split_raw(path), std::move(route_handler)});
}

void service::set_error_handler(handler error_handler) { error_handler_ = std::move(error_handler); }

const handler* service::find(const std::string& method, const std::vector<std::string>& segments,
                             std::map<std::string, std::string>& params) const {
    for (const auto& candidate : routes_) {
        if (candidate.method != method || candidate.segments.size() != segments.size()) {
            continue;
        }
        bool matches = true;
        for (std::size_t i = 0; i < segments.size() && matches; ++i) {
            matches = is_parameter(candidate.segments[i]) || candidate.segments[i] == segments[i];
        }
        if (!matches) {
            continue;
        }
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& pattern = candidate.segments[i];
            if (is_parameter(pattern)) {
                params[pattern.substr(1, pattern.size() - 2)] = segments[i];
            }
        }
        return &candidate.route_handler;
    }
    return nullptr;
}

}  // namespace morvex::gateway::http::server
