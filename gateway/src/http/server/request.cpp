#include "morvex/gateway/http/server/request.hpp"

namespace morvex::gateway::http::server {

std::string request::param(const std::string& name) const {
    const auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

std::string request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

}  // namespace morvex::gateway::http::server
