#include "morvex/gateway/http/server/response.hpp"

#include <utility>

namespace morvex::gateway::http::server {

void response::share_body(std::shared_ptr<const std::string> kept) {
    if (takes_shared_body) {
        body.clear();
        shared_body = std::move(kept);
        return;
    }
    shared_body.reset();
    body = kept ? *kept : std::string();
}

}  // namespace morvex::gateway::http::server
