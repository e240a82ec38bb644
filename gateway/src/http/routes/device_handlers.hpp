#pragma once

// The devices, measurements and single-measurement replies that every interface version
// shapes from copies of one family's vault stores.

#include <memory>

#include "morvex/gateway/http/routes/managers.hpp"
#include "morvex/gateway/http/server/context.hpp"

namespace morvex::gateway::http::routes::detail {

enum class family { usb, lumivane };

struct version_step {
    bool erase_hub_serial = false;  // 3.7.0 hides the hub serial in the lumivane devices reply
    bool sea_level = false;         // 3.8.0 recomputes altitudes for "sea_level_pressure"
};

using context_ptr = std::shared_ptr<server::context>;

int devices(const context_ptr& ctx, const std::shared_ptr<sleep::manager>& sleep,
            const std::shared_ptr<vault::manager>& vault, family of, version_step step);
int measurements(const context_ptr& ctx, const std::shared_ptr<sleep::manager>& sleep,
                 const std::shared_ptr<vault::manager>& vault, family of, version_step step);
int measurement(const context_ptr& ctx, const std::shared_ptr<sleep::manager>& sleep,
                const std::shared_ptr<vault::manager>& vault, family of, version_step step);

}  // namespace morvex::gateway::http::routes::detail
