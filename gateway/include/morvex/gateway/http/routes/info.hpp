#pragma once

// The service information route, without a version in its path.

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/http/routes/managers.hpp"
#include "morvex/gateway/http/server/context.hpp"
#include "morvex/gateway/http/server/service.hpp"

namespace morvex::gateway::http::routes {

class info {
public:
    bool init(server::service& service, std::shared_ptr<sleep::manager> sleep_manager,
              std::shared_ptr<vault::manager> vault_manager);

    int service_info(const std::shared_ptr<server::context>& ctx, std::shared_ptr<sleep::manager> sleep_manager);

private:
    bool initialized = false;
    std::shared_ptr<sleep::manager> sleep;
    std::shared_ptr<vault::manager> vault;
};

// {"service_name", "status": "ok", "version": {"major", "minor", "patch", "tag", "tweak"}}.
nlohmann::json service_info_document(const std::string& service_name);

}  // namespace morvex::gateway::http::routes
