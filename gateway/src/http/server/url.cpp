#include "http/server/url.hpp"

#include "morvex/common/string/strings.hpp"

namespace morvex::gateway::http::server {

std::string percent_decode(const std::string& text, bool plus_as_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int high = common::hex_digit_value(text[i + 1]);
            const int low = common::hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_as_space && c == '+' ? ' ' : c);
    }
    return out;
}

void split_target(const std::string& target, std::string& raw_path, std::string& query) {
    const auto path_end = target.find_first_of("?#");
    raw_path = target.substr(0, path_end);
    query.clear();
    if (path_end != std::string::npos && target[path_end] == '?') {
        const auto query_end = target.find('#', path_end + 1);
        query = target.substr(path_end + 1, query_end == std::string::npos ? std::string::npos
                                                                            : query_end - path_end - 1);
    }
}

void parse_query(const std::string& query, std::map<std::string, std::string>& params) {
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            const std::string name = percent_decode(pair.substr(0, equals), true);
            const std::string value = equals == std::string::npos ? "" : percent_decode(pair.substr(equals + 1), true);
            params.emplace(name, value);
        }
        start = end + 1;
    }
}

}  // namespace morvex::gateway::http::server
